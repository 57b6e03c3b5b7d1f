query	target	id	strand	ti	qlo	qhi	tlo	thi	caln
r1	r0	98.3	-	0	1	60	1	60	60M
r3	r2	98.3	+	1	1	60	1	60	60M
