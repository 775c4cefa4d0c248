#!/usr/bin/env bash
# Fails when more than a handful of the names in the door's text order
# (door/text_order.txt) are no longer in the linked door: the list has
# gone stale, and tools/text-order.sh is to be run again. A few go
# missing with any change (a function renamed, a clone the compiler
# names otherwise), and cost little.
#
#   check_text_order.sh DOOR ORDER_FILE
set -u
export LC_ALL=C
door=$1
order=$2
most_missing=5
have=$(mktemp)
trap 'rm -f "$have"' EXIT
nm --defined-only "$door" | awk '{print $NF}' | sort -u >"$have" || exit 2
[ -s "$have" ] || { echo "no symbols in $door"; exit 2; }
missing=$(sort -u "$order" | comm -23 - "$have")
count=$(printf '%s' "$missing" | grep -c . || true)
echo "$count of $(grep -c . "$order") names in $(basename "$order") are not in the door"
if [ "$count" -gt "$most_missing" ]; then
  printf '%s\n' "$missing"
  echo "more than $most_missing: run tools/text-order.sh again"
  exit 1
fi
