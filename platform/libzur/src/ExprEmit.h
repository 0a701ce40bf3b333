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
    // -x (zur_neg), of the operand's type.
    Expr negate(const Expr& inner) const;
    // +x: x itself; of a character value the number it is read as, as -x
    // reads it (a text of no number -420), never the string unchanged.
    Expr plus(const Expr& inner) const;
    // a op b for =, <>, <, >, <=, >= and (nullSafe) IS [NOT] DISTINCT FROM
    // (op "IS" for IS NOT DISTINCT FROM, "IS NOT" for IS DISTINCT FROM): each
    // operand read as the other's type reads it (a text as a date/time or a
    // number, a character value as a graphic string, a number as a
    // DECFLOAT), compared exactly where a decimal or exact result is met.
    Expr comparison(const std::string& op, bool nullSafe, Expr a, Expr b) const;
    // a [NOT] BETWEEN lo AND hi, its operands read as "<=" reads them.
    Expr between(bool negated, Expr a, Expr lo, Expr hi) const;
    // An operand of a comparison, BETWEEN or IN whose operands are compared
    // by their bytes (bytesCompared; a graphic string reads a hexadecimal
    // literal as the text of its bytes):
    // a character value, a marker or host variable of no type read as its
    // bytes (its UTF-8 text as a blob: a CHAR host variable holding bytes
    // finds the FOR BIT DATA value it wrote), and binary data as a blob, so
    // that SQLite compares the bytes (memcmp, a string that is the start of
    // a longer one the lesser), never text against a blob by their storage
    // classes.  (The typing has refused a number or date/time met with
    // binary data, and a BLOB with a character string: -401.)
    static Expr bytesOperand(Expr e);
    // Whether the operands of one comparison, BETWEEN or IN list are
    // compared by their bytes: binary data among them, and no graphic
    // string (which reads a hexadecimal literal as the text of its bytes).
    static bool bytesCompared(const std::vector<const Expr*>& operands);
    // The text of an operand of an exact function: a decimal literal as text.
    static std::string operand(const Expr& e);

    // A part of CASE ... END: the operand of a simple CASE (word ""), a WHEN
    // value or condition, a THEN or ELSE result, with its typed text.
    struct CasePart {
        std::string word;  // "", WHEN, THEN, ELSE
        Expr value;
        bool one = false;      // one operand alone
        bool null = false;     // the NULL keyword alone
        bool marker = false;   // a marker or host variable alone
        bool literal = false;  // a character or hexadecimal literal alone
    };
    // CASE ... END from its parts (in the order of the text), with closed
    // whether END was written.  Its results have one type: dateTime where
    // a result is a TIMESTAMP, DATE or TIME (the caller has read its
    // character results as that type), else the common type of the numbers
    // among them, each result made a value of it (CASE WHEN x THEN 9.00
    // ELSE 10 END is 10.00 where x is false), else a VARCHAR as long as the
    // longest character result (a graphic string with a graphic one among
    // them).  A number among character or date/time results is -581
    // (42804).  keyed: a simple CASE whose operand and WHEN values are each
    // one operand, compared as "=" compares them (simpleCaseKeys).
    Expr caseOf(std::vector<CasePart>& parts, const ExprType& dateTime, bool keyed, bool closed) const;
    // CAST(x AS target) of a target type that the translation marks in its
    // text (ZUR_DECIMAL_p_s, ZUR_INT_k, ZUR_DOUBLE_k, ZUR_DECFLOAT,
    // ZUR_CHAR_n, ZUR_VARCHAR_n, ZUR_BITCHAR_n, ZUR_BITVARCHAR_n,
    // ZUR_GRAPHIC_n, ZUR_VARGRAPHIC_n), x of its type (literal: x is a
    // character literal): the engine's conversion of that type (zur_dec,
    // zur_icast, zur_double, zur_numchar, zur_charpad, zur_bytepad,
    // zur_gcast) or its refusal; an empty text for another target.
    Expr cast(const Expr& x, const std::string& target, bool literal) const;
    // a [NOT] LIKE pattern [ESCAPE escape]: of strings only, a number or a
    // date/time among the operands -132 (42824); with a graphic operand the
    // LIKE of graphic strings (zur_glike); else SQLite's LIKE, which the
    // engine's like() replaces (Like.cpp).
    Expr like(bool notLike, const Expr& a, const Expr& pattern, const Expr* escape) const;
    // a [NOT] IN (x, y, ...): a and the items each read as "=" reads them
    // (a TIMESTAMP, DATE or TIME among them: each read as that type; a
    // graphic string: the character values as graphic strings, compared by
    // ZURGPAD; a decimal, DECFLOAT or exact result: compared exactly, by
    // zur_cmp, zur_hostin or zur_inlist), else the list as written, a
    // character value of no column blank-padded.
    Expr in(bool negated, Expr a, const std::vector<Expr>& items) const;
    // The same where a or an item needs its reading: true with r the
    // predicate (a read as the items' type); false where the list stands as
    // written (a then read as a text among numbers is, as "=" reads it).
    bool inValues(bool negated, Expr& a, std::vector<Expr> items, Expr& r) const;
    // The markers of an IN list and its operand: compared, and typed by
    // the character value they meet.
    void markersInList(const Expr& a, const std::vector<Expr>& items) const;
    // a || b: a character string of the two's character forms (a DOUBLE or
    // REAL in its floating-point form), as long as the two together; with
    // binary data among them binary data, its bytes a blob; with a graphic
    // string among them a graphic string (zur_gconcat), a number or
    // date/time there -171.
    Expr concatenation(const Expr& a, const Expr& b) const;
    // name(args) of a function of numbers that the engine computes, as the
    // translation names it (zur_abs, zur_round, zur_mod, zur_power,
    // zur_sqrt, ...): its exact or double value of the type its arguments
    // give (ROUND of DECIMAL(p,s) DECIMAL(p + 1, s), POWER of integers an
    // integer, an INTEGER result checked by zur_i32); false where name is
    // none of them or takes no such arguments.
    bool numericCall(const std::string& name, const std::vector<Expr>& args, Expr& e) const;
    // The operand of a simple CASE and its WHEN values (sides[0] and the
    // rest), made into forms that SQLite's equality compares as "="
    // compares them.
    void simpleCaseKeys(std::vector<Expr*>& sides) const;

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
