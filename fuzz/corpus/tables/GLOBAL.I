# global classes of the test locale
#name not applied to class tables
'Z'
#bits 64
'a' 'b'
#bits 384
300 -1 0x1FF
200                                                                                                201                          202
