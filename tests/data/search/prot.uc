query	target	id	strand	caln	pairs	pv	pvz
p1	p0	98.3	.	60M	60	60	60
p2	p0	95.0	.	60M	60	58	59
