# cmake -DFROM=<seeds> -DTO=<work folder> -P fresh_corpus.cmake
# A fresh copy of a target's seeds for one run.
file(REMOVE_RECURSE "${TO}")
file(MAKE_DIRECTORY "${TO}")
file(COPY "${FROM}/" DESTINATION "${TO}/corpus")
