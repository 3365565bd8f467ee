#!/bin/sh
# Turns a PDF document into UTF-8 plain text for comparison with pdftotext from poppler-utils, keeping
# the page layout. Called as: pdf2TextFilter.cmd -f|-r INPUT OUTPUT PARAMETERFILE. The text can't be
# turned back into a PDF document, so saving ("-r") is refused.
program=pdf2TextFilter.cmd
converter=pdftotext
package=poppler-utils

if [ "$#" -ne 4 ]; then
    echo "usage: $program -f|-r INPUT OUTPUT PARAMETERFILE" >&2
    exit 2
fi
case $1 in
-f) ;;
-r)
    echo "PDF documents can't be written back from their text." >&2
    exit 1
    ;;
*)
    echo "usage: $program -f|-r INPUT OUTPUT PARAMETERFILE" >&2
    exit 2
    ;;
esac
input=$2
output=$3
# A relative path starting with "-" would be taken for an option.
case $input in /*) ;; *) input=./$input ;; esac
case $output in /*) ;; *) output=./$output ;; esac

if ! command -v "$converter" >/dev/null 2>&1; then
    echo "$converter was not found: install the Debian package $package." >&2
    exit 1
fi

# The converter's complaints are kept; some of them end with success and no text.
message=$("$converter" -layout -enc UTF-8 "$input" "$output" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || { [ ! -s "$output" ] && [ -n "$message" ]; }; then
    echo "$converter couldn't read this PDF document:" >&2
    printf '%s\n' "$message" >&2
    exit 1
fi
exit 0
