#!/bin/sh
# Starts the installed program from its own folder. An update swaps that folder whole; where the file system
# could only do it by two renames and the update was stopped between them, the old program waits under its
# side name and is put back here before anything starts.
here=$(dirname "$(readlink -f "$0")")
lib="$here/../lib"
dir="$lib/korrin-tarvine-cloud"
if [ ! -e "$dir" ] && [ -d "$lib/.korrin-tarvine-cloud.old" ]; then
  mv -T "$lib/.korrin-tarvine-cloud.old" "$dir"
fi
exec "$dir/korrin-tarvine-cloud" "$@"
