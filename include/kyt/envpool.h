// The named value pool: one process-wide table of named, typed values that
// code sets at run time. The settings lookup (OSgetConfigValue) asks it
// before the settings file, so a text put here under a setting's key
// overrides that setting for the rest of the process.
//
// The pool is made on first use and destroyed by an exit handler. Only its
// making is locked: callers that set values while other threads read the
// pool serialize those calls themselves.
#ifndef KYT_ENVPOOL_H
#define KYT_ENVPOOL_H

#include <stdint.h>

#include <kyt/status.h>
#include <kyt/unicode.h>

struct SymbolTable;

// Kinds of value.
enum {
  ENV_TEXT_REF = 0,     // the caller's byte text itself (not copied)
  ENV_TEXT_COPY = 1,    // the pool's own copy of a byte text
  ENV_UNICODE_TEXT = 2, // the pool's own copy of a Unicode text
  ENV_VALUE3 = 3,       // a word, stored and returned unchanged
  ENV_VALUE4 = 4,       // a word, stored and returned unchanged
  ENV_NONE = 5,         // no value
};

// One value: a word (a pointer or a number, per the kind) and its kind.
// Values that own a copy free it when they are destroyed.
class EnvValue {
public:
  EnvValue(int32_t kind, intptr_t value) : value_(value), kind_(kind) {}
  virtual ~EnvValue();
  EnvValue(const EnvValue &) = delete;
  EnvValue &operator=(const EnvValue &) = delete;
  intptr_t value() const { return value_; }
  int32_t kind() const { return kind_; }

protected:
  intptr_t value_;
  int32_t kind_;
};

// The pool: names (compared exactly) to values. The typed setters replace
// (and destroy) whatever the name held. The typed getters leave the
// destination as it was when the name is absent or holds another kind, and
// return 0 then too; texts of kinds 1 and 2 stay the pool's own (do not free
// them). KYT__CORE_E_MEMORY when a value or its copy cannot be made.
class EnvPool {
public:
  // Stores value (made with new) under name; on failure it is not stored
  // and stays the caller's.
  static KytStatus set(const char *name, EnvValue *value);
  // KYT__CORE_S_NOSUCHLOCATION (a success) when the name is absent.
  static KytStatus find(const char *name, EnvValue **value);

  static KytStatus setTextRef(const char *name, const char *text);
  static KytStatus getTextRef(const char *name, const char **text);
  static KytStatus setTextCopy(const char *name, const char *text);
  static KytStatus setTextCopy(const char *name, const unsigned char *text);
  static KytStatus getTextCopy(const char *name, const char **text);
  static KytStatus getTextCopy(const char *name, const unsigned char **text);
  static KytStatus setUnicodeText(const char *name, const UCChar *text);
  static KytStatus getUnicodeText(const char *name, const UCChar **text);
  static KytStatus setValue3(const char *name, intptr_t value);
  static KytStatus getValue3(const char *name, intptr_t *value);
  static KytStatus setValue4(const char *name, intptr_t value);
  static KytStatus getValue4(const char *name, intptr_t *value);

  SymbolTable *table = nullptr;
};

extern "C" {
// The process's pool, made on first call (KYT__CORE_E_MEMORY when it cannot
// be). A null destination gives KYT__CORE_E_INVALIDARG, traced; the Quiet
// form does not trace it.
KytStatus ENVPOOLinstance(EnvPool **pool);
KytStatus ENVPOOLinstanceQuiet(EnvPool **pool);
// Destroys every value, the table and the pool; null does nothing.
KytStatus ENVPOOLdestroy(EnvPool *pool);
// EnvPool::setTextRef and EnvPool::getTextRef; pool is not used.
KytStatus ENVPOOLsetText(EnvPool *pool, const char *name, const char *text);
KytStatus ENVPOOLgetText(EnvPool *pool, const char *name, const char **text);
}

#endif
