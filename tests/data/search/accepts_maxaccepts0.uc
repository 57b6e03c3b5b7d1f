query	target	id	caln
q	s0	91.7	60M
q	s1	95.0	60M
