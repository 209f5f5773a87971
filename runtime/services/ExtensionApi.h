/* The C interface that a native extension's code calls, and the entry points it provides. */
#ifndef TAPESTRY_EXTENSION_API_H
#define TAPESTRY_EXTENSION_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A script value: valid in the call that received or made it (integers, booleans, undefined and
   null always). 0 is null. */
typedef void* ExtObject;
/* The native context of one extension context. */
typedef void* ExtContext;

typedef uint32_t ExtResult;
enum {
    EXT_OK = 0,
    EXT_BAD_HANDLE = 2, /* the handle is not valid in the current call */
    EXT_WRONG_TYPE = 3, /* not of the requested type, or out of the requested range */
    EXT_BAD_ARGUMENT = 5, /* a null pointer argument, or a context that is no longer live */
    EXT_NO_CALL = 7, /* no call is open on the calling thread */
};

typedef ExtObject (*ExtFunction)(ExtContext context, void* functionData, uint32_t argc, ExtObject argv[]);

typedef struct {
    const uint8_t* name;
    void* functionData;
    ExtFunction function;
} ExtNamedFunction;

typedef void (*ExtContextInitializer)(void* extensionData, const uint8_t* contextType, ExtContext context,
    uint32_t* functionCount, const ExtNamedFunction** functions);
typedef void (*ExtContextFinalizer)(ExtContext context);
typedef void (*ExtInitializer)(
    void** extensionData, ExtContextInitializer* contextInitializer, ExtContextFinalizer* contextFinalizer);
typedef void (*ExtFinalizer)(void* extensionData);

/* The integer of a number that is integral and within the int32 range. */
ExtResult ExtObjectToInt32(ExtObject object, int32_t* value);
/* A number value (owned by the current call). */
ExtResult ExtInt32ToObject(int32_t value, ExtObject* object);
/* The UTF-8 bytes of a string, NUL-terminated; valid until the current call returns. */
ExtResult ExtObjectToUtf8(ExtObject object, uint32_t* length, const uint8_t** value);
/* Queues a StatusEvent (code, level) for the context; callable from any thread. */
ExtResult ExtPostStatusEvent(ExtContext context, const uint8_t* code, const uint8_t* level);

#ifdef __cplusplus
}
#endif

#endif
