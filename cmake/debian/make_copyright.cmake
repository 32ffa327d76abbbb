# The package's copyright file: the licence text of LICENSE under a header
# that names the work, as the distribution reads such files.
#   cmake -DLICENSE=<LICENSE> -DOUT=<copyright> -P make_copyright.cmake
file(READ ${LICENSE} text)
file(WRITE ${OUT} "q_vanto, kova_sim, q_vanto_check, Q_VANTO.COM and QVCHECK.COM\n\nLicense: MIT\n\n${text}")
