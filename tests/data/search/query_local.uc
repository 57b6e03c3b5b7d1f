query	target	id	strand	ti	qlo	qhi	tlo	thi	caln	raw	bits	evalue
q0	db0	96.7	+	0	1	60	1	60	60M	54.0	100.8	9.5e-27
q1	db1	98.3	-	1	1	60	1	60	60M	57.0	106.4	2e-28
q3	db2	100.0	+	2	16	45	11	40	30M	30.0	56.5	2.1e-13
