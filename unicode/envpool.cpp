// The named value pool: a symbol table from names to typed values, made on
// first use, destroyed at process exit, and consulted by the settings lookup.
#include <kyt/envpool.h>

#include <kyt/os.h>
#include <kyt/stp.h>
#include <kyt/threads.h>

#include <string.h>

#include <new>

namespace {

// A value that owns its text: the copy goes with the value.
class EnvOwnedValue : public EnvValue {
public:
  EnvOwnedValue(int32_t kind, void *copy) : EnvValue(kind, (intptr_t)copy) {}
  ~EnvOwnedValue() override { OSfree((void *)value_); }
};

KytMutex poolMutex; // guards the making of the pool
EnvPool *instance = nullptr;
// Whether destroyInstance is registered and the OS layer has not run it yet:
// a pool destroyed directly and made again registers nothing more.
bool handlerRegistered = false;

void destroyInstance(void) {
  handlerRegistered = false;
  EnvPool *pool = instance;
  instance = nullptr;
  ENVPOOLdestroy(pool);
}

KytStatus lookupSetting(const char *key, const char **value) {
  return ENVPOOLgetText(nullptr, key, value);
}

KytStatus makeInstance(EnvPool **pool) {
  KYT_BEGIN;
  kyt::detail::RuntimeLockHold hold(poolMutex);
  EnvPool *made = nullptr;
  KYT_CHECK(hold.status());
  if (!instance) {
    made = kyt::detail::newObject<EnvPool>();
    if (!made) KYT_FAIL(KYT__CORE_E_MEMORY);
    made->table = STPcreate(0);
    if (!made->table) KYT_FAIL(KYT__CORE_E_MEMORY);
    instance = made;
    made = nullptr;
    if (!handlerRegistered) OSaddExitHandler(destroyInstance);
    handlerRegistered = true;
    _OSsetSettingsOverride(lookupSetting);
  }
  *pool = instance;
KYT_CLEANUP:
  KYT_CLEANUP_BODY { delete made; }
  KYT_END;
}

// The table of the pool, or a failure.
KytStatus poolTable(SymbolTable **table) {
  KYT_BEGIN;
  EnvPool *pool = nullptr;
  KYT_CHECK(ENVPOOLinstance(&pool));
  if (!pool->table) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  *table = pool->table;
KYT_CLEANUP:
  KYT_END;
}

// Makes a value object and stores it; a value that is not stored is destroyed.
KytStatus setMade(const char *name, EnvValue *value) {
  KYT_BEGIN;
  if (!value) KYT_FAIL(KYT__CORE_E_MEMORY);
  KYT_CHECK(EnvPool::set(name, value));
  value = nullptr;
KYT_CLEANUP:
  KYT_CLEANUP_BODY { delete value; }
  KYT_END;
}

// A value owning copy, which is freed when the value cannot be made.
EnvValue *ownedValue(int32_t kind, void *copy, bool wanted) {
  if (!copy) return wanted ? nullptr : kyt::detail::newObject<EnvValue>(kind, 0);
  EnvValue *value = kyt::detail::newObject<EnvOwnedValue>(kind, copy);
  if (!value) OSfree(copy);
  return value;
}

// The word held under name when it is of kind; *out is left alone otherwise.
KytStatus getKind(const char *name, int32_t kind, intptr_t *out) {
  KYT_BEGIN;
  EnvValue *value = nullptr;
  KYT_CHECK(EnvPool::find(name, &value));
  if (value && value->kind() == kind) *out = value->value();
KYT_CLEANUP:
  KYT_END;
}

template <class T> KytStatus getAs(const char *name, int32_t kind, T *out) {
  intptr_t word = (intptr_t)*out;
  KytStatus s = getKind(name, kind, &word);
  *out = (T)word;
  return s;
}

} // namespace

EnvValue::~EnvValue() {}

KytStatus EnvPool::set(const char *name, EnvValue *value) {
  KYT_BEGIN;
  SymbolTable *table = nullptr;
  EnvValue *old;
  KYT_CHECK(poolTable(&table));
  old = (EnvValue *)STPlookup(table, name);
  if (!STPinsert(table, name, value)) KYT_FAIL(KYT__CORE_E_MEMORY);
  // Storing the object the name already holds keeps it.
  if (old != value) delete old;
KYT_CLEANUP:
  KYT_END;
}

KytStatus EnvPool::find(const char *name, EnvValue **value) {
  KYT_BEGIN;
  SymbolTable *table = nullptr;
  EnvValue *found;
  KYT_CHECK(poolTable(&table));
  found = (EnvValue *)STPlookup(table, name);
  if (!found) KYT_FAIL(KYT__CORE_S_NOSUCHLOCATION);
  *value = found;
KYT_CLEANUP:
  KYT_END;
}

KytStatus EnvPool::setTextRef(const char *name, const char *text) {
  return setMade(name, kyt::detail::newObject<EnvValue>(ENV_TEXT_REF, (intptr_t)text));
}

KytStatus EnvPool::getTextRef(const char *name, const char **text) {
  return getAs(name, ENV_TEXT_REF, text);
}

KytStatus EnvPool::setTextCopy(const char *name, const char *text) {
  char *copy = kyt::detail::dupString(text);
  return setMade(name, ownedValue(ENV_TEXT_COPY, copy, text != nullptr));
}

KytStatus EnvPool::setTextCopy(const char *name, const unsigned char *text) {
  return setTextCopy(name, (const char *)text);
}

KytStatus EnvPool::getTextCopy(const char *name, const char **text) {
  return getAs(name, ENV_TEXT_COPY, text);
}

KytStatus EnvPool::getTextCopy(const char *name, const unsigned char **text) {
  return getAs(name, ENV_TEXT_COPY, text);
}

KytStatus EnvPool::setUnicodeText(const char *name, const UCChar *text) {
  return setMade(name, ownedValue(ENV_UNICODE_TEXT, UCSTRdup(text), text != nullptr));
}

KytStatus EnvPool::getUnicodeText(const char *name, const UCChar **text) {
  return getAs(name, ENV_UNICODE_TEXT, text);
}

KytStatus EnvPool::setValue3(const char *name, intptr_t value) {
  return setMade(name, kyt::detail::newObject<EnvValue>(ENV_VALUE3, value));
}

KytStatus EnvPool::getValue3(const char *name, intptr_t *value) {
  return getKind(name, ENV_VALUE3, value);
}

KytStatus EnvPool::setValue4(const char *name, intptr_t value) {
  return setMade(name, kyt::detail::newObject<EnvValue>(ENV_VALUE4, value));
}

KytStatus EnvPool::getValue4(const char *name, intptr_t *value) {
  return getKind(name, ENV_VALUE4, value);
}

extern "C" {

KytStatus ENVPOOLinstance(EnvPool **pool) {
  KYT_BEGIN;
  if (!pool) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  KYT_CHECK(makeInstance(pool));
KYT_CLEANUP:
  KYT_END;
}

KytStatus ENVPOOLinstanceQuiet(EnvPool **pool) {
  return pool ? makeInstance(pool) : KYT__CORE_E_INVALIDARG;
}

KytStatus ENVPOOLdestroy(EnvPool *pool) {
  if (!pool) return 0;
  if (pool == instance) instance = nullptr;
  if (pool->table) {
    void *value;
    STPfirst(pool->table);
    while (STPnext(pool->table, nullptr, &value)) delete (EnvValue *)value;
    STPdestroy(pool->table);
  }
  delete pool;
  return 0;
}

KytStatus ENVPOOLsetText(EnvPool *pool, const char *name, const char *text) {
  (void)pool;
  return EnvPool::setTextRef(name, text);
}

KytStatus ENVPOOLgetText(EnvPool *pool, const char *name, const char **text) {
  (void)pool;
  return EnvPool::getTextRef(name, text);
}

} // extern "C"
