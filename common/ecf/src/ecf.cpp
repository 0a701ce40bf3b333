// ecf.cpp - accessors of the error catalogue.
//
// Every accessor reads the generated static tables of ecfTables.cpp and
// nothing else: no allocation, no lock, no library call beyond a byte-wise
// comparison, so all of them are safe in signal handlers and on any thread.
// Bounds follow the table sizes: a product lies in 1 to 3, a component in 1
// to its product's count minus 1, a function index in 1 to its component's
// count minus 1 (those counts include slot 0), an error row in 1 to the
// set's code count (which excludes row 0).  Name lookups scan from index 1
// upwards and the first match wins, so a later duplicate is never found;
// slot 0 is never compared.
#include "ecf.h"

#include "ecfTables.h"

namespace {

static_assert(sizeof(EcfErrorCode) == 4 && sizeof(EcfFunctionId) == 4,
              "catalogue codes are 32-bit words in both builds");

// The text every error accessor gives for the success code 0, so that a log
// record or message can always print something.
constexpr const char* kSuccessText = "OK";

// Byte-wise equality of two terminated texts, as strcmp() == 0.  Written out
// here so that the accessors depend on nothing outside this file.
bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

bool validProduct(uint32_t product) {
    return product >= 1 && product <= ECF_NUM_PRODUCTS;
}

bool validComponent(uint32_t product, uint32_t component) {
    return validProduct(product) && component >= 1 &&
           component < ECF_NUM_COMPONENTS[product];
}

// The set's row of a valid error code, or 0.  Bit 31 and bits 23-27 do not
// take part.
uint32_t validRow(EcfErrorCode code) {
    const uint32_t set = ECF_CODE_SET(code);
    const uint32_t row = ECF_CODE_ROW(code);
    if (set < 1 || set > ECF_NUM_SETS) return 0;
    if (row < 1 || row > ECF_SET_NUM_CODES[set]) return 0;
    return row;
}

}  // namespace

extern "C" {

uint32_t ecfGetNumProducts(void) { return ECF_NUM_PRODUCTS; }

uint32_t ecfGetNumFunctionCategories(void) { return ECF_NUM_FUNCTION_CATEGORIES; }

uint32_t ecfGetNumSets(void) { return ECF_NUM_SETS; }

uint32_t ecfGetNumComponents(uint32_t product) {
    return validProduct(product) ? ECF_NUM_COMPONENTS[product] : 0;
}

uint32_t ecfGetNumFunctions(uint32_t product, uint32_t component) {
    return validComponent(product, component) ? ECF_NUM_FUNCS[product][component] : 0;
}

uint32_t ecfErrorGetNumCodes(uint32_t set) {
    return set >= 1 && set <= ECF_NUM_SETS ? ECF_SET_NUM_CODES[set] : 0;
}

const char* ecfGetProductName(EcfFunctionId id) {
    const uint32_t product = ECF_FUNCID_PRODUCT(id);
    return validProduct(product) ? ECF_PRODUCT_NAMES[product] : nullptr;
}

const char* ecfGetComponentShortName(EcfFunctionId id) {
    const uint32_t product = ECF_FUNCID_PRODUCT(id);
    const uint32_t component = ECF_FUNCID_COMPONENT(id);
    return validComponent(product, component)
               ? ECF_COMPONENT_SHORT_NAMES[product][component]
               : nullptr;
}

const char* ecfGetComponentName(EcfFunctionId id) {
    const uint32_t product = ECF_FUNCID_PRODUCT(id);
    const uint32_t component = ECF_FUNCID_COMPONENT(id);
    return validComponent(product, component) ? ECF_COMPONENT_NAMES[product][component]
                                              : nullptr;
}

const char* ecfGetFunctionName(EcfFunctionId id) {
    const uint32_t product = ECF_FUNCID_PRODUCT(id);
    const uint32_t component = ECF_FUNCID_COMPONENT(id);
    const uint32_t function = ECF_FUNCID_FUNCTION(id);
    if (!validComponent(product, component) || function < 1) return nullptr;
    if (function >= ECF_NUM_FUNCS[product][component]) return nullptr;
    return ECF_FUNCS[product][component][function];
}

uint32_t ecfFindProductIndex(const char* productName) {
    if (productName == nullptr) return 0;
    for (uint32_t p = 1; p <= ECF_NUM_PRODUCTS; ++p) {
        if (sameText(ECF_PRODUCT_NAMES[p], productName)) return p;
    }
    return 0;
}

uint32_t ecfFindComponentIndex(uint32_t product, const char* componentShortName) {
    if (!validProduct(product) || componentShortName == nullptr) return 0;
    const uint32_t count = ECF_NUM_COMPONENTS[product];
    for (uint32_t c = 1; c < count; ++c) {
        if (sameText(ECF_COMPONENT_SHORT_NAMES[product][c], componentShortName)) return c;
    }
    return 0;
}

uint32_t ecfFindFunctionIndex(uint32_t product, uint32_t component,
                              const char* functionName) {
    if (!validComponent(product, component) || functionName == nullptr) return 0;
    const uint32_t count = ECF_NUM_FUNCS[product][component];
    const char* const* names = ECF_FUNCS[product][component];
    for (uint32_t f = 1; f < count; ++f) {
        if (sameText(names[f], functionName)) return f;
    }
    return 0;
}

const char* ecfErrorGetSetName(EcfErrorCode code) {
    // Only the set bits count here; the row is deliberately not checked.
    const uint32_t set = ECF_CODE_SET(code);
    return set >= 1 && set <= ECF_NUM_SETS ? ECF_SET_NAMES[set] : nullptr;
}

const char* ecfErrorGetCodeName(EcfErrorCode code) {
    if (code == 0) return kSuccessText;
    const uint32_t row = validRow(code);
    return row ? ECF_SET_ERROR_CODE_NAMES[ECF_CODE_SET(code)][row].name : nullptr;
}

const char* ecfErrorGetDescription(EcfErrorCode code) {
    if (code == 0) return kSuccessText;
    const uint32_t row = validRow(code);
    return row ? ECF_SET_ERROR_CODES[ECF_CODE_SET(code)][row].description : nullptr;
}

EcfErrorCode ecfErrorGetCodeValue(EcfErrorCode code) {
    const uint32_t row = validRow(code);
    return row ? ECF_SET_ERROR_CODE_NAMES[ECF_CODE_SET(code)][row].value : 0;
}

const char* ecfErrorGetProductName(EcfErrorCode code) {
    const uint32_t row = validRow(code);
    if (!row) return nullptr;
    const uint32_t set = ECF_CODE_SET(code);
    return ECF_SET_PRODUCT_NAMES[set][ECF_SET_ERROR_CODES[set][row].product];
}

const char* ecfErrorGetComponentName(EcfErrorCode code) {
    const uint32_t row = validRow(code);
    if (!row) return nullptr;
    const EcfErrorCodeRow& entry = ECF_SET_ERROR_CODES[ECF_CODE_SET(code)][row];
    // Some rows name a component beyond their product's table; they have no
    // component name.
    return validComponent(entry.product, entry.component)
               ? ECF_COMPONENT_NAMES[entry.product][entry.component]
               : nullptr;
}

const char* ecfErrorGetAction(EcfErrorCode /*code*/) { return nullptr; }

}  // extern "C"
