#!/usr/bin/python3
# Prints the QR matrix of the text given in hexadecimal (byte mode, level L, mask 0, the
# smallest version, no mode optimisation) as rows of 0 and 1, or "FAIL" when it does not fit
# version 6.
import sys
import qrcode
import qrcode.util

data = bytes.fromhex(sys.argv[1]) if len(sys.argv) > 1 else b""
qr = qrcode.QRCode(error_correction=qrcode.constants.ERROR_CORRECT_L, mask_pattern=0, border=0)
qr.add_data(qrcode.util.QRData(data, mode=qrcode.util.MODE_8BIT_BYTE, check_data=False), optimize=0)
qr.make(fit=True)
if qr.version > 6:
    print("FAIL")
else:
    for row in qr.modules:
        print("".join("1" if m else "0" for m in row))
