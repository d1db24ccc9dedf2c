# cmake -DIN=FILE -DOUT=FILE.cpp -DNAME=identifier -P EmbedText.cmake: FILE's text as a C++
# string constant `const char NAME[]` in namespace orvane::embedded, for files a program writes out.
file(READ "${IN}" text)
set(delimiter "orvane_embedded")
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Made from ${IN} by cmake/EmbedText.cmake; edit that file.\nnamespace orvane::embedded {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"${delimiter}(${text})${delimiter}\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
