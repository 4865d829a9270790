# The package directory is root's, but its parent is writable by everyone: a user could
# rename the package directory away and put one of their own in its place.
chmod 0777 ..
