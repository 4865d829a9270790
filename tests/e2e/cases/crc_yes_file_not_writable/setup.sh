# A directory in the way of the response file "y" (even root cannot open it for writing).
mkdir y
