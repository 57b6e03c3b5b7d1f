query	target	id	caln
r10269;tmpl=213	r4721;tmpl=213	98.0	76MD14MI75MI16MD69M
