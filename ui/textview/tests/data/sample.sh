#!/bin/sh
# Prints a greeting for every name it is given.
set -e
greeting="Hello"
for name in "$@"; do
    if [ -n "$name" ]; then
        echo "$greeting, $name" 'and goodbye'
    fi
done
printf '%s\n' $HOME
cat <<END_OF_TEXT
here document text
END_OF_TEXT
exit 0
