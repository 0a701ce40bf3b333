// ExprEmit.h - the SQLite text of an operator, predicate or literal from its
// operands' typed texts: one function for each kind of node, which chooses
// the form for its operands' types.
//
// The emission of the statement tree (TreeEmit.h) and the rewrite of what
// the tree does not yet emit (ExactArithmetic.cpp) both write these nodes
// through the functions below, so that an operator is written the same way
// wherever it stands: in a select list, WHERE, ON, HAVING, a CASE, GROUP BY
// or ORDER BY, a row of VALUES.
#ifndef ZUR_LIBZUR_EXPREMIT_H
#define ZUR_LIBZUR_EXPREMIT_H

#include <string>
#include <vector>

#include "Decimal.h"

namespace zur {

// An operand as it is written for SQLite, with its type.
struct Expr {
    std::string text;
    bool exact = false;           // an exact function computes it
    bool decimalLiteral = false;  // a number literal with a point, or one kept as text
    bool column = false;          // a column reference: it carries its column's collation
    bool call = false;            // the result of a function call
    int marker = 0;               // a parameter marker or host variable: its number (from 1)
    bool hostNumber = false;      // a marker read as a number (markerAsNumber)
    std::string hostText;         // ... and that marker's own text
    ExprType type;
    // A name of a derived table's or common table expression's column of a
    // number: its select item's type, which gives CHAR its length only.
    ExprType named;
};

class ExprEmitter {
public:
    // refusals receives each operand whose types the dialect refuses, in
    // the order met (innermost first); its text is then that refusal
    // (zur_fail), which fails before the first row.
    explicit ExprEmitter(std::vector<TypeRefusal>& refusals) : refusals_(refusals) {}
    virtual ~ExprEmitter() = default;
    ExprEmitter(const ExprEmitter&) = delete;
    ExprEmitter& operator=(const ExprEmitter&) = delete;

    // A number literal (digits as written, negative when a minus sign
    // stands before it): an integer as it is, a decimal or an integer
    // beyond 64 bits as the text that the exact functions read, one with
    // an exponent a double.
    static Expr number(const std::string& digits, bool negative);
    // A character literal ('...', quotes doubled): a VARCHAR of its bytes.
    static Expr character(const std::string& quoted);
    // x (op) y for + - * / %: the exact function of the operands' types
    // (zur_add, zur_sub, zur_mul, zur_div at the scale of the result,
    // zur_mod), an INTEGER result checked within 32 bits (zur_i32).
    Expr arithmetic(const std::string& op, const Expr& a, const Expr& b) const;
    // -x (zur_neg; SMALLINT gives INTEGER).
    Expr negate(const Expr& inner) const;
    // a op b for =, <>, <, >, <=, >= and (nullSafe) IS [NOT] DISTINCT FROM
    // (op "IS" for IS NOT DISTINCT FROM, "IS NOT" for IS DISTINCT FROM): each
    // operand read as the other's type reads it (a text as a date/time or a
    // number, a character value as a graphic string, a number as a
    // DECFLOAT), compared exactly where a decimal or exact result is met.
    Expr comparison(const std::string& op, bool nullSafe, Expr a, Expr b) const;
    // a [NOT] BETWEEN lo AND hi, its operands read as "<=" reads them.
    Expr between(bool negated, Expr a, Expr lo, Expr hi) const;
    // The text of an operand of an exact function: a decimal literal as text.
    static std::string operand(const Expr& e);

protected:
    // Told of each operand of a comparison (a marker among them is then
    // typed by the value it meets), and of a marker that meets a value.
    virtual void compared(const Expr&) const {}
    virtual void markerMeets(const Expr&, const Expr&) const {}
    // An operand whose types the dialect refuses: recorded, and written as
    // that refusal.
    Expr refuse(int sqlcode, const std::string& token1 = "", const std::string& token2 = "") const;
    // An operand compared with a TIMESTAMP, DATE or TIME (other), read as
    // a value of that type.
    Expr dateTimeOperand(Expr e, const ExprType& other) const;
    static Expr typedIntegerResult(Expr r);

private:
    std::vector<TypeRefusal>& refusals_;
};

}  // namespace zur

#endif
