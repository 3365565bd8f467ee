#!/bin/sh
# Turns an RTF document into UTF-8 plain text for comparison. unrtf's own text output writes the
# document's code page bytes and drops every Unicode character, so its HTML output, which keeps them,
# goes through html2text. Called as: rtf2TextFilter.cmd -f|-r INPUT OUTPUT PARAMETERFILE. The text can't
# be turned back into an RTF document, so saving ("-r") is refused.
program=rtf2TextFilter.cmd

if [ "$#" -ne 4 ]; then
    echo "usage: $program -f|-r INPUT OUTPUT PARAMETERFILE" >&2
    exit 2
fi
case $1 in
-f) ;;
-r)
    echo "RTF documents can't be written back from their text." >&2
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

for converter in unrtf html2text; do
    if ! command -v "$converter" >/dev/null 2>&1; then
        echo "$converter was not found: install the Debian package $converter." >&2
        exit 1
    fi
done

html=$(mktemp "${TMPDIR:-/tmp}/rtf2text.XXXXXX") || exit 1
trap 'rm -f "$html"' EXIT
trap 'exit 1' HUP INT TERM

# The converters' complaints are kept; some of them end with success and no text.
message=$(unrtf --html "$input" 2>&1 >"$html")
status=$?
if [ "$status" -ne 0 ] || { [ ! -s "$html" ] && [ -n "$message" ]; }; then
    echo "unrtf couldn't read this RTF document:" >&2
    printf '%s\n' "$message" >&2
    exit 1
fi
message=$(html2text -utf8 -o "$output" "$html" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne 0 ] || { [ ! -s "$output" ] && [ -n "$message" ]; }; then
    echo "html2text couldn't turn unrtf's output into text:" >&2
    printf '%s\n' "$message" >&2
    exit 1
fi
exit 0
