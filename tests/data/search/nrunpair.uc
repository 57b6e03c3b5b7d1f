query	target	id	caln
nrun_q	nrun_t	99.6	300M
