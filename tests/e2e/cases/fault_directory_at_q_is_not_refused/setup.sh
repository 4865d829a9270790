# A directory named "q" is not refused by the package check: writing "q" fails as it
# always did, and the run ends with status 1.
mkdir q
