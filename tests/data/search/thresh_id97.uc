query	target	id	caln	strand	qlo	qhi	tlo	thi	ti	pv	opens
a1	a0	98.3	60M	+	1	60	1	60	0	59	0
