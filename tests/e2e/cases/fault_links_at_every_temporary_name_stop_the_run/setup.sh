# Every name the run keeps a temporary file under is a link to a decoy (the adapter's
# MAC for the listing file and the VPD-V0 dump). Each is named, nothing runs, nothing
# is deleted, and no decoy changes.
for name in q y devices nv.bak YB_Data1.log YB_Data2.log YB_Data3.log YB_Data4.log \
            001018EB0004 001018EB0004_VPD_V0_Data1.log; do
  printf 'decoy for %s\n' "$name" >"decoy-$name"
  ln -s "decoy-$name" "$name"
done
