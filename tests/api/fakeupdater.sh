#!/bin/sh
# A stand-in for the system software's updater, run from a copy in a test's
# own folder: appends its command word to "calls", waits while the file
# "gate-<command>" exists, then prints the first line of "reply-<command>"
# and drops that line unless it is the last one left. Shell built-ins only
# (but the gate's sleep), so a run costs one process.
dir=${0%/*}
echo "$1" >> "$dir/calls"
while [ -e "$dir/gate-$1" ]; do sleep 0.01; done
replies="$dir/reply-$1"
[ -f "$replies" ] || exit 0
first=
rest=
n=0
while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    if [ $n -eq 1 ]; then
        first=$line
    else
        rest="$rest$line
"
    fi
done < "$replies"
printf '%s\n' "$first"
if [ $n -gt 1 ]; then
    printf '%s' "$rest" > "$replies.next" && mv "$replies.next" "$replies"
fi
