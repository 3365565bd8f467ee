#!/bin/sh
# Turns an Excel workbook (.xls, .xlt) into UTF-8 plain text for comparison, each sheet as comma-separated
# rows, with xls2csv from catdoc. Called as: xls2TextFilter.cmd -f|-r INPUT OUTPUT PARAMETERFILE. The text
# can't be turned back into a workbook, so saving ("-r") is refused.
program=xls2TextFilter.cmd
converter=xls2csv
package=catdoc

if [ "$#" -ne 4 ]; then
    echo "usage: $program -f|-r INPUT OUTPUT PARAMETERFILE" >&2
    exit 2
fi
case $1 in
-f) ;;
-r)
    echo "Excel workbooks can't be written back from their text." >&2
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
message=$("$converter" -d utf-8 "$input" 2>&1 >"$output")
status=$?
if [ "$status" -ne 0 ] || { [ ! -s "$output" ] && [ -n "$message" ]; }; then
    echo "$converter couldn't read this Excel workbook:" >&2
    printf '%s\n' "$message" >&2
    exit 1
fi
exit 0
