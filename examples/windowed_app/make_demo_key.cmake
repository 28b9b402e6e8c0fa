# Makes the windowed application's release key at build time (the Windows
# build cannot run handover-publish keygen): a new P-256 key from openssl,
# its public key as C for the program, as handover-publish keygen prints it,
# and its private key in handover-publish's key file format, for the demo
# to publish with. A key of this build folder alone, never in the
# repository; its folder and files are the owner's alone.
#
#   cmake -DOPENSSL=PATH -DDIR=FOLDER -P make_demo_key.cmake
#
# Writes FOLDER/release_key.h and FOLDER/demo.key.
if(NOT OPENSSL OR NOT DIR)
  message(FATAL_ERROR "usage: cmake -DOPENSSL=PATH -DDIR=FOLDER -P make_demo_key.cmake")
endif()
set(owner_only OWNER_READ OWNER_WRITE)
file(MAKE_DIRECTORY ${DIR})
file(CHMOD ${DIR} PERMISSIONS ${owner_only} OWNER_EXECUTE)
set(der ${DIR}/demo.der)
file(REMOVE ${der})
execute_process(COMMAND ${OPENSSL} ecparam -name prime256v1 -genkey -noout -outform DER
  -out ${der} RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed)
  message(FATAL_ERROR "openssl made no key: ${error}")
endif()
file(READ ${der} hex HEX)
file(REMOVE ${der})
# SEC1's ECPrivateKey of a named P-256 key: the 32 bytes of d after 7 bytes
# of header, the curve's name, then the point 04 || X || Y at byte 56.
string(LENGTH "${hex}" length)
string(SUBSTRING "${hex}" 0 14 head)
string(SUBSTRING "${hex}" 78 36 middle)
if(NOT length EQUAL 242 OR NOT head STREQUAL "30770201010420" OR
   NOT middle STREQUAL "a00a06082a8648ce3d030107a14403420004")
  message(FATAL_ERROR "openssl's key is not the expected P-256 key")
endif()
string(SUBSTRING "${hex}" 14 64 d)
string(SUBSTRING "${hex}" 114 128 xy)

file(WRITE ${DIR}/demo.key.tmp "handover-private-key 1\n${xy}${d}\n")
file(CHMOD ${DIR}/demo.key.tmp PERMISSIONS ${owner_only})
file(RENAME ${DIR}/demo.key.tmp ${DIR}/demo.key)

string(SUBSTRING "${xy}" 0 64 x)
string(SUBSTRING "${xy}" 64 64 y)
set(bytes "")
foreach(i RANGE 0 63)
  math(EXPR at "${i} * 2")
  string(SUBSTRING "${xy}" ${at} 2 byte)
  math(EXPR column "${i} % 16")
  if(column EQUAL 0)
    string(APPEND bytes "\n   ")
  endif()
  string(APPEND bytes " 0x${byte}")
  if(i LESS 63)
    string(APPEND bytes ",")
  endif()
endforeach()
file(WRITE ${DIR}/release_key.h.tmp
  "/* The public key that checks the releases' signatures (made at build time\n"
  "   by make_demo_key.cmake), for handover_open_release. X and Y in hex:\n"
  "   ${x}\n   ${y} */\n"
  "static const unsigned char kReleaseKey[HANDOVER_PUBLIC_KEY_SIZE] = {${bytes}};\n")
file(RENAME ${DIR}/release_key.h.tmp ${DIR}/release_key.h)
