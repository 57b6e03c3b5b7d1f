query	target	id	strand	ti	qlo	qhi	tlo	thi	caln
q0	db0	96.7	+	0	1	60	1	60	60M
