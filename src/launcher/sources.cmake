# Files of this folder, listed explicitly.
list(APPEND TVR_SOURCES
)
