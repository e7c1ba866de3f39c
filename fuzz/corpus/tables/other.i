#bits 1
'q'
