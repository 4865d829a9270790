mkdir q
