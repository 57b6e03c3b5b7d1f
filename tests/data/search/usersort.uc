query	target	id	caln	ql	tl
u1	u0	100.0	50M10D	60	50
