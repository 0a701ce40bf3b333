/* ecf.h - the error catalogue: error codes and function identifiers by name.
 *
 * The catalogue is the read-only dictionary behind every return code and
 * every function identifier of the system.  For an error code it gives the
 * code set, the symbolic name, the description and the owning product and
 * component; for a function identifier the product, component and function
 * names; and the reverse lookups from names to indexes.
 *
 * All of it is static data compiled into the library.  The accessors keep
 * no state, allocate nothing and take no lock, so they may be called from
 * any thread at any time, signal handlers included.  Text results point into
 * the static tables and are never freed; the empty text "" is a valid
 * result, distinct from NULL.
 *
 * EcfErrorCode (32 bits):
 *   bit 31      1 = error; 0 for success (the whole word 0) and for the
 *               three warnings ECF_PARTIAL_INFO, ECF_WARN_DATA_TRUNCATED and
 *               ECF_WARN_NOTHING_TO_DO
 *   bits 28-30  code set; 1 is the only set
 *   bits 23-27  not used, ignored on lookup
 *   bits 0-22   row in the set's tables, 1 to 1526
 *
 * EcfFunctionId (32 bits):
 *   bits 27-31  product, 1 to 3 (0 = none)
 *   bits 19-26  component within the product
 *   bits 16-18  function category (ignored by the name accessors): 2 for the
 *               services' own functions and the cluster wrapper, 4 for
 *               system calls
 *   bits 0-15   function index within the component
 *
 * The generated headers included below hold the constants: ecfCodes.h one
 * macro per named error code (ECF_ACCESS_DENIED, ...), ecfFunctionIds.h the
 * identifiers of the system calls (ECF_SYSCALL_malloc), of the services'
 * own functions (ECF_FID_ossSleep, ECF_FID_OSSHFile_open) and of the
 * cluster wrapper (ECF_FID_DEDAV_<name>).
 */
#ifndef ECF_H
#define ECF_H

#include <stdint.h>

/* The generated headers repeat these two typedefs under the same guard, so
 * that each of them can also be included on its own. */
#ifndef ECF_TYPES_DEFINED
#define ECF_TYPES_DEFINED
typedef uint32_t EcfErrorCode;
typedef uint32_t EcfFunctionId;
#endif

#include "ecfCodes.h"
#include "ecfFunctionIds.h"

/* Fields of an error code. */
#define ECF_CODE_IS_ERROR(code) ((((uint32_t)(code)) >> 31) != 0)
#define ECF_CODE_SET(code) ((((uint32_t)(code)) >> 28) & 0x7u)
#define ECF_CODE_ROW(code) (((uint32_t)(code)) & 0x7FFFFFu)

/* Fields of a function identifier, and one built from its fields. */
#define ECF_FUNCID_PRODUCT(id) ((((uint32_t)(id)) >> 27) & 0x1Fu)
#define ECF_FUNCID_COMPONENT(id) ((((uint32_t)(id)) >> 19) & 0xFFu)
#define ECF_FUNCID_CATEGORY(id) ((((uint32_t)(id)) >> 16) & 0x7u)
#define ECF_FUNCID_FUNCTION(id) (((uint32_t)(id)) & 0xFFFFu)
#define ECF_MAKE_FUNCID(product, component, category, function)              \
    ((EcfFunctionId)((((uint32_t)(product) & 0x1Fu) << 27) |                 \
                     (((uint32_t)(component) & 0xFFu) << 19) |               \
                     (((uint32_t)(category) & 0x7u) << 16) |                 \
                     ((uint32_t)(function) & 0xFFFFu)))

#if defined(__GNUC__)
#define ECF_EXPORT __attribute__((visibility("default")))
#else
#define ECF_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Counts ------------------------------------------------------------ */

/* Number of products: 3. */
ECF_EXPORT uint32_t ecfGetNumProducts(void);

/* Number of function categories: 5. */
ECF_EXPORT uint32_t ecfGetNumFunctionCategories(void);

/* Number of code sets: 1. */
ECF_EXPORT uint32_t ecfGetNumSets(void);

/* The product's component count, slot 0 included (19, 4, 194); 0 for
 * product 0 or above 3. */
ECF_EXPORT uint32_t ecfGetNumComponents(uint32_t product);

/* The component's function count, slot 0 included; 0 when either argument
 * is 0, the product is above 3 or the component is not below the product's
 * component count.  A component without functions also gives 0. */
ECF_EXPORT uint32_t ecfGetNumFunctions(uint32_t product, uint32_t component);

/* The number of codes of a set: 1526 for set 1; 0 for set 0 or above 1. */
ECF_EXPORT uint32_t ecfErrorGetNumCodes(uint32_t set);

/* ---- Names by function identifier -------------------------------------- */

/* Product name of bits 27-31; NULL when the product is 0 or above 3. */
ECF_EXPORT const char* ecfGetProductName(EcfFunctionId id);

/* Short component name (COMP_ZIDE); NULL when product or component is 0,
 * the product is above 3 or the component is not below its count. */
ECF_EXPORT const char* ecfGetComponentShortName(EcfFunctionId id);

/* Long component name ("ZIDe"); the same bounds as the short name. */
ECF_EXPORT const char* ecfGetComponentName(EcfFunctionId id);

/* Function name; NULL when product, component or function index is 0, or
 * any of them is not below its table's count.  Bits 16-18 are ignored. */
ECF_EXPORT const char* ecfGetFunctionName(EcfFunctionId id);

/* ---- Indexes by name (exact, case-sensitive, first match wins) --------- */

/* 1 to 3 for the first product whose name equals the text; 0 for NULL or no
 * match. */
ECF_EXPORT uint32_t ecfFindProductIndex(const char* productName);

/* The first component index from 1 upwards whose short name equals the
 * text; 0 when the product is 0 or above 3, the text is NULL, the product
 * has fewer than 2 component slots, or nothing matches. */
ECF_EXPORT uint32_t ecfFindComponentIndex(uint32_t product, const char* componentShortName);

/* The first function index from 1 upwards whose name equals the text; 0
 * when an argument is 0 or NULL, the product or component is out of range,
 * the component has fewer than 2 slots, or nothing matches. */
ECF_EXPORT uint32_t ecfFindFunctionIndex(uint32_t product, uint32_t component,
                                         const char* functionName);

/* ---- Error codes --------------------------------------------------------
 * A valid code has set bits 1 and a row from 1 to 1526; bit 31 and bits
 * 23-27 do not change which row is found. */

/* "setecf" when the set bits are 1 (the row is not checked); NULL otherwise,
 * code 0 included. */
ECF_EXPORT const char* ecfErrorGetSetName(EcfErrorCode code);

/* "OK" for 0; the row's symbolic name for a valid code; NULL otherwise. */
ECF_EXPORT const char* ecfErrorGetCodeName(EcfErrorCode code);

/* "OK" for 0; the row's description for a valid code; NULL otherwise. */
ECF_EXPORT const char* ecfErrorGetDescription(EcfErrorCode code);

/* The row's canonical code value for a valid code (whatever bit 31 and bits
 * 23-27 held); 0 for 0 and for an invalid code. */
ECF_EXPORT EcfErrorCode ecfErrorGetCodeValue(EcfErrorCode code);

/* The owning product's name ("ZUR Common", "ZUR Tools") for a valid code;
 * NULL otherwise. */
ECF_EXPORT const char* ecfErrorGetProductName(EcfErrorCode code);

/* The owning component's long name for a valid code; NULL for an invalid
 * code and when the row's component lies beyond its product's component
 * table. */
ECF_EXPORT const char* ecfErrorGetComponentName(EcfErrorCode code);

/* Always NULL: the catalogue holds no action texts. */
ECF_EXPORT const char* ecfErrorGetAction(EcfErrorCode code);

#ifdef __cplusplus
}
#endif

#endif
