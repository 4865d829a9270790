# The 38100 with wrong YB data. A directory
# named YB_Data4.log survives rm: the rule must fail with its error line instead of
# showing into it or reading it, and the update goes on.
# rm without -r cannot remove a directory.
mkdir YB_Data4.log
