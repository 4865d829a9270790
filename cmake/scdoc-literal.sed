# scdoc reads a backslash in a literal block as an escape, and drops one that ends a
# line. Doubling each inside the ``` blocks makes an example print exactly as its source
# reads (a continued command line stays continued when pasted).
/^[[:space:]]*```/,/^[[:space:]]*```/s/\\/\\\\/g
