. "$E2E_HELPERS"
# Another local user writes an image of their own into the FIFO: the open blocks until a
# reader comes, which the refused run never is.
printf 'unsigned image\n' >"$E2E_WORK/unsigned.bin"
chmod 0644 "$E2E_WORK/unsigned.bin"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  sh -c 'cat "$1" >"$2/7A2Cbc.bin" && echo "the FIFO was read"' sh "$E2E_WORK/unsigned.bin" "$E2E_PKG" &
writer=$!
wait_until "the refusal in the log" grep -qsF "Error! Package entry 7A2Cbc.bin is a FIFO" "$log"
sleep 1
if kill -0 "$writer" 2>/dev/null; then echo "the other user's image was never read"; fi
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
exit 0
