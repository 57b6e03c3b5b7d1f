query	target	id	id1	caln
x1	x0	100.0	66.7	10I40M10I
