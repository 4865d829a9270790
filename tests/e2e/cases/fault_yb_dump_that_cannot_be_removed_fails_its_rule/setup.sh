# rm without -r cannot remove a directory.
mkdir YB_Data4.log
