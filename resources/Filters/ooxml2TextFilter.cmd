#!/bin/sh
# Turns an Office Open XML document into UTF-8 plain text for comparison: Word documents (.docx, .dotx)
# with docx2txt, Excel workbooks (.xlsx, .xltx) with xlsx2csv, every sheet as comma-separated rows. The
# input carries the original file's extension; without a known one the zip's part names decide.
# Called as: ooxml2TextFilter.cmd -f|-r INPUT OUTPUT PARAMETERFILE. The text can't be turned back into the
# document, so saving ("-r") is refused.
program=ooxml2TextFilter.cmd

if [ "$#" -ne 4 ]; then
    echo "usage: $program -f|-r INPUT OUTPUT PARAMETERFILE" >&2
    exit 2
fi
case $1 in
-f) ;;
-r)
    echo "Office Open XML documents can't be written back from their text." >&2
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

case $input in
*.[dD][oO][cC][xX] | *.[dD][oO][tT][xX]) kind=word ;;
*.[xX][lL][sS][xX] | *.[xX][lL][tT][xX]) kind=workbook ;;
*)
    # Part names stand uncompressed in a zip's headers.
    if grep -q -a -F 'word/document.xml' "$input" 2>/dev/null; then
        kind=word
    elif grep -q -a -F 'xl/workbook.xml' "$input" 2>/dev/null; then
        kind=workbook
    else
        echo "This file is neither a Word document (.docx) nor an Excel workbook (.xlsx)." >&2
        exit 1
    fi
    ;;
esac

if [ "$kind" = word ]; then
    converter=docx2txt
    noun="Word document"
else
    converter=xlsx2csv
    noun="Excel workbook"
fi
if ! command -v "$converter" >/dev/null 2>&1; then
    echo "$converter was not found: install the Debian package $converter." >&2
    exit 1
fi

# The converter's complaints are kept; some of them end with success and no text.
if [ "$kind" = word ]; then
    # docx2txt hands its input path to a shell inside double quotes and looks for a docx2txt.config in
    # the current folder, so it reads a link with a plain name from a private folder of its own.
    work=$(mktemp -d "${TMPDIR:-/tmp}/docx2text.XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    trap 'exit 1' HUP INT TERM
    case $input in /*) ;; *) input=$PWD/$input ;; esac
    case $output in /*) ;; *) output=$PWD/$output ;; esac
    if ! ln -s "$input" "$work/document.docx"; then
        exit 1
    fi
    message=$(cd "$work" && "$converter" document.docx - 2>&1 >"$output")
else
    message=$("$converter" --all -c utf-8 "$input" 2>&1 >"$output")
fi
status=$?
# xlsx2csv follows its own complaint with a trace of an error it ignored while cleaning up.
message=$(printf '%s\n' "$message" | sed '/^Exception ignored in/,$d')
if [ "$status" -ne 0 ] || { [ ! -s "$output" ] && [ -n "$message" ]; }; then
    echo "$converter couldn't read this $noun:" >&2
    printf '%s\n' "$message" >&2
    exit 1
fi
exit 0
