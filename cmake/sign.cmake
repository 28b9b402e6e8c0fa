# Signs a Windows executable in place with Authenticode (SHA-256).
#
#   cmake -DOSSLSIGNCODE=osslsigncode -DEXE=handover.exe -DPKCS12=cert.p12
#         [-DPASSWORD_FILE=file] [-DTIMESTAMP_URL=url] -P sign.cmake
#
# The password is read from its file by osslsigncode, so that it is never
# on a command line. When signing fails the executable is deleted: an
# unsigned one must not stay behind looking finished, and the next build
# links and signs it again.
set(command "${OSSLSIGNCODE}" sign -pkcs12 "${PKCS12}" -h sha256 -n handover)
if(PASSWORD_FILE)
  list(APPEND command -readpass "${PASSWORD_FILE}")
endif()
if(TIMESTAMP_URL)
  list(APPEND command -ts "${TIMESTAMP_URL}")
endif()
file(REMOVE "${EXE}.signed")
execute_process(COMMAND ${command} -in "${EXE}" -out "${EXE}.signed" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${EXE}" "${EXE}.signed")
  message(FATAL_ERROR "signing ${EXE} failed")
endif()
file(RENAME "${EXE}.signed" "${EXE}")
