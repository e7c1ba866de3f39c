// Path templates: the numbered printf-style patterns from which the runtime
// and its applications build every file name under the data directory, such
// as "%s\CONFIG\$LOCALE\%s.X". They are texts of the program's string table
// (ids 2901 to 3032), loaded once into a pool; formatting expands "$LOCALE"
// and environment variables and folds doubled directory separators.
#ifndef KYT_PATHTMPL_H
#define KYT_PATHTMPL_H

// Templates and the string ids they are loaded from.
enum {
  PATH_TEMPLATE_COUNT = 132,
  PATH_TEMPLATE_FIRST_ID = 2901,
  // Room PATHformat may use in its buffer: 1023 characters and the end.
  PATH_BUFFER_SIZE = 1024,
};

// The templates the runtime itself uses.
enum {
  PATH_DIR_FILE = 0,            // "%s\%s": directory and file name
  PATH_XLATE_TABLE = 58,        // "%s\CONFIG\$LOCALE\%s.X": translation tables
  PATH_CLASS_TABLE = 59,        // "%s\CONFIG\$LOCALE\%s.I": class tables
  PATH_LOCALE_DIR = 60,         // "%s\CONFIG\$LOCALE": the locale directory
  PATH_LANGUAGE_MODULE = 121,   // "plm\plm%s.dll"
  PATH_ENCODING_MODULE = 122,   // "ecm\%s.dll"
  PATH_COLLATION_MODULE = 123,  // "uca\%s.dll"
  PATH_PLS_MAP = 124,           // "%s\pls.map"
  PATH_ALIAS_LOCALE_DIR = 130,  // "%s\config\%s": a locale named by the alias file
  PATH_LOCALE_ALIAS_FILE = 131, // "%s\config\%s.txt": the locale alias file
};

extern "C" {
// Formats template index with the arguments into buffer, which must hold
// PATH_BUFFER_SIZE bytes, expands variables and folds separators; returns
// buffer. A null buffer gives null, an index outside 0..131 the empty string
// (buffer untouched); both trace E_INVALIDARG.
char *PATHformat(char *buffer, int index, ...);
// The raw template (the empty string for an index outside 0..131); stores 0
// into *outFlag when outFlag is given.
const char *PATHgetTemplate(int index, int *outFlag);
// Sets the module whose string table holds the templates (null: the running
// program); returns module.
void *PATHsetInstance(void *module);
// Loads the templates once and settles the locale directory, once the data
// directory is known (OSinitialize; until then every call tries again): when
// <data>\CONFIG\<locale> is missing, the first line of
// <data>\config\<locale>.txt names the locale to use instead, else "C".
void PATHinitialize(void);
// Frees the templates; a later call loads them again. It runs as an exit
// handler, registered once until the OS layer has run it.
void PATHterminate(void);
}

#endif
