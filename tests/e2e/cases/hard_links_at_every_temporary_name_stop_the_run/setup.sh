# A hard link at each name the run keeps a temporary file under: writing the name would
# overwrite the file it shares (here one beside the package). Each one is named, sorted.
for name in q y devices nv.bak YB_Data1.log YB_Data2.log YB_Data3.log YB_Data4.log \
  001018EB0004 001018EB0004_VPD_V0_Data1.log; do
  echo keep >"$E2E_WORK/victim-$name"
  ln "$E2E_WORK/victim-$name" "$name"
done
