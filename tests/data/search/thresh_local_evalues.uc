query	target	ql	tl	bits	evalue
a1	a0	60	60	106.4	3.4e-29
a2	a0	60	60	89.8	3.4e-24
b1	b0	60	60	89.8	6.9e-24
b2	b0	60	60	95.3	1.5e-25
