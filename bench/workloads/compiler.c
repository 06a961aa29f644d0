/* A small compiler's day, the kind of program a 68000 C compiler's output
   spends its time in when it is not a tight loop: it writes a source text
   of assignments, splits it into tokens with a character-class table, keeps
   the names in a hashed symbol table (string hashing and comparison),
   parses expressions by recursive descent into a pool of tree nodes,
   folds constants, generates code for a stack machine and runs it with a
   switch, then sorts the symbols by name and prints their values back as
   text. Structures are reached through pointers and indices, fields of
   bytes, words and longs. */
#include "workload.h"

#define SOURCE_BYTES 3072
#define MAX_TOKENS 1024
#define MAX_NODES 1024
#define MAX_SYMBOLS 128
/* Must be a power of two, because intern masks the hash with HASH_BUCKETS - 1 to get the bucket. */
#define HASH_BUCKETS 32
#define MAX_CODE 2048
#define NAME_BYTES 8
#define OUTPUT_BYTES 2560

enum token_kind {
    T_END,
    T_NAME,
    T_NUMBER,
    T_PLUS,
    T_MINUS,
    T_STAR,
    T_AND,
    T_OR,
    T_XOR,
    T_SHL,
    T_SHR,
    T_LPAREN,
    T_RPAREN,
    T_ASSIGN,
    T_SEMI,
    T_LESS
};

/* Character classes of the scanner. */
enum { C_OTHER, C_SPACE, C_LETTER, C_DIGIT, C_PUNCT };

/* One slot of the token array. For a T_NAME, length is the length in the text, while the symbol
   entry keeps at most NAME_BYTES characters. Operators and punctuation carry value 0. */
struct token {
    uint8_t kind;
    uint8_t length;
    uint16_t start;
    uint32_t value; /* number's value, or symbol index of a name */
};

/* A name is padded with zeros up to NAME_BYTES, but a name of the full 8 characters has no
   terminator, so readers must stop at length or at NAME_BYTES. Symbols are referred to by their
   index in the table: tokens, nodes, hash chains and the LOAD and STORE operands all hold it. */
struct symbol {
    char name[NAME_BYTES];
    uint8_t length;
    uint8_t assigned;
    int16_t next; /* next in its hash chain, -1 at the end */
    uint16_t uses;
    uint32_t value;
};

enum node_kind { N_NUMBER, N_VARIABLE, N_BINARY, N_NEGATE };

/* left and right are indices into the node pool, -1 for none. A negation uses only left, and
   numbers and variables use neither. */
struct node {
    uint8_t kind;
    uint8_t op; /* token kind of a binary operator */
    int16_t left, right;
    uint32_t value; /* constant, or symbol index */
};

/* Instructions are one byte, followed by two operand bytes for OP_PUSH (high byte first), one
   symbol index for OP_LOAD and OP_STORE, and nothing for the rest. generate and run_code must
   agree on these lengths, since there is nothing in the code to resynchronise on. */
enum opcode { OP_PUSH, OP_LOAD, OP_STORE, OP_ADD, OP_SUB, OP_MUL, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR, OP_NEG, OP_LESS };

static char source[SOURCE_BYTES];
static uint16_t source_length;
static uint8_t char_class[128];
static struct token tokens[MAX_TOKENS];
static uint16_t token_count;
static struct symbol symbols[MAX_SYMBOLS];
static uint16_t symbol_count;
static int16_t buckets[HASH_BUCKETS];
static struct node nodes[MAX_NODES];
static uint16_t node_count;
static uint8_t code[MAX_CODE];
static uint16_t code_length;
/* The size is a power of two so that run_code can keep its index inside the array with a mask of
   63. */
static uint32_t stack[64];
static uint16_t order[MAX_SYMBOLS];
static char output[OUTPUT_BYTES];

static const char *const name_parts[] = {"a", "b", "cnt", "x", "len", "pos", "tmp", "key", "val", "n", "sum", "ptr"};
static const char operator_text[] = "+-*&|^<";

/* Must run before scan and edit_source, which look characters up in this table. Characters left as
   C_OTHER are skipped by the scanner just like blanks. */
static void init_classes(void) {
    for (uint32_t c = 0; c < 128; c++) {
        uint8_t k = C_OTHER;
        if (c == ' ' || c == '\n' || c == '\t') k = C_SPACE;
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') k = C_LETTER;
        else if (c >= '0' && c <= '9') k = C_DIGIT;
        else if (c == '+' || c == '-' || c == '*' || c == '&' || c == '|' || c == '^' || c == '(' ||
                 c == ')' || c == '=' || c == ';' || c == '<' || c == '>')
            k = C_PUNCT;
        char_class[c] = k;
    }
}

/* Returns the position after the text, which the caller passes on to the next put function. Text
   that does not fit is cut off at SOURCE_BYTES - 1, which keeps the last byte free for the
   terminator that make_source writes. */
static uint16_t put_text(uint16_t at, const char *s) {
    while (*s && at < SOURCE_BYTES - 1) source[at++] = *s++;
    return at;
}

static uint16_t put_number(uint16_t at, uint32_t n) {
    char digits[12];
    uint32_t count = 0;
    /* The digits come out lowest first and are copied back in reverse. The test at the end of the
       loop makes 0 print as "0", and a 32-bit number has at most 10 digits, so the buffer of 12 is
       enough. */
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n && count < sizeof digits);
    while (count && at < SOURCE_BYTES - 1) source[at++] = digits[--count];
    return at;
}

/* Three times out of four the name gets a digit from 0 to 7. That gives at most 12 * 9 = 108
   different names in the generated text, fewer than MAX_SYMBOLS, and none longer than 4
   characters. */
static uint16_t put_name(uint16_t at, uint32_t r) {
    at = put_text(at, name_parts[r % 12]);
    if (r & 0x30) at = put_number(at, (r >> 8) & 7);
    return at;
}

/* An expression of depth at most depth: operands, operators and
   parentheses. */
static uint16_t put_expression(uint16_t at, uint32_t *state, uint32_t depth) {
    const uint32_t r = bench_next(state);
    /* At depth 0 the result has to be an operand, which ends the recursion. Above that, one draw
       in four stops early, so the expressions differ in shape. The remaining bits of the same draw
       pick the operand: a number from 0 to 1023 or a name. */
    if (depth == 0 || (r & 3) == 0) {
        if (r & 4) return put_number(at, (r >> 4) & 0x3FF);
        return put_name(at, r >> 12);
    }
    if ((r & 0x70) == 0x10) {
        at = put_text(at, "-(");
        at = put_expression(at, state, depth - 1);
        return put_text(at, ")");
    }
    /* A string of one character for put_text. The modulus is 7, the number of operators, so the
       terminator of operator_text is never picked. */
    const char op[4] = {operator_text[(r >> 8) % 7], 0, 0, 0};
    const int paren = (r >> 12) & 1;
    /* Without parentheses the parser may group the text differently from the way it was built: "a
       + b" written as the right side of "x *" is read as (x * a) + b. Both are well formed, and
       the parser's reading is the one that counts. */
    if (paren) at = put_text(at, "(");
    at = put_expression(at, state, depth - 1);
    at = put_text(at, " ");
    if ((r >> 16) % 9 == 0) at = put_text(at, (r >> 20) & 1 ? "<<" : ">>");
    else at = put_text(at, op);
    at = put_text(at, " ");
    at = put_expression(at, state, depth - 1);
    if (paren) at = put_text(at, ")");
    return at;
}

static void make_source(uint32_t *state) {
    uint16_t at = 0;
    /* The bound is tested only between statements, so the last one may run on towards the end of
       the buffer, where put_text and put_number stop it. */
    while (at < SOURCE_BYTES - 96) {
        const uint32_t r = bench_next(state);
        at = put_name(at, r);
        at = put_text(at, " = ");
        at = put_expression(at, state, 4);
        at = put_text(at, ";\n");
    }
    source[at] = 0;
    source_length = at;
}

static uint32_t hash_name(const char *s, uint32_t length) {
    /* (h << 5) + h is h * 33 without a 32-bit multiply. The final shift brings higher bits down
       into the low five that select the bucket. */
    uint32_t h = 5381;
    for (uint32_t i = 0; i < length; i++) h = ((h << 5) + h) ^ (uint8_t)s[i];
    return h ^ (h >> 7);
}

static int same_name(const struct symbol *sym, const char *s, uint32_t length) {
    if (sym->length != length) return 0;
    for (uint32_t i = 0; i < length; i++)
        if (sym->name[i] != s[i]) return 0;
    return 1;
}

/* The symbol of that name, entered when new; -1 when the table is full. */
static int32_t intern(const char *s, uint32_t length) {
    /* Cutting the length before hashing makes long names with the same first 8 characters one
       symbol, both in the bucket choice and in the comparison. */
    if (length > NAME_BYTES) length = NAME_BYTES;
    const uint32_t b = hash_name(s, length) & (HASH_BUCKETS - 1);
    for (int16_t i = buckets[b]; i >= 0; i = symbols[i].next)
        if (same_name(&symbols[i], s, length)) {
            symbols[i].uses++;
            return i;
        }
    if (symbol_count >= MAX_SYMBOLS) return -1;
    struct symbol *sym = &symbols[symbol_count];
    /* The zero padding is what lets compare_names treat a shorter name as ending there. */
    for (uint32_t i = 0; i < NAME_BYTES; i++) sym->name[i] = i < length ? s[i] : 0;
    sym->length = (uint8_t)length;
    sym->assigned = 0;
    sym->uses = 1;
    sym->value = 0;
    /* New symbols go to the head of their chain, so the old head must be saved in next before the
       bucket is overwritten. */
    sym->next = buckets[b];
    buckets[b] = (int16_t)symbol_count;
    return symbol_count++;
}

/* Turns the source into tokens and enters its names in the symbol table, so the table must be
   emptied before each call. The checksum takes in the kind and length of each token. */
static BENCH_NOINLINE uint32_t scan(void) {
    uint32_t at = 0, sum = 0;
    token_count = 0;
    /* One slot is held back so that the T_END mark below always has a place. */
    while (at < source_length && token_count < MAX_TOKENS - 1) {
        const uint8_t c = (uint8_t)source[at];
        const uint8_t k = char_class[c & 127];
        struct token *t = &tokens[token_count];
        /* A blank leaves token_count as it is, so the slot started here is simply used again for
           the next character. */
        t->start = (uint16_t)at;
        if (k == C_SPACE || k == C_OTHER) {
            at++;
            continue;
        }
        if (k == C_LETTER) {
            uint32_t end = at + 1;
            /* The range test accepts letters and digits because C_LETTER and C_DIGIT are
               neighbours in the class enumeration; a class inserted between them would become part
               of names. */
            while (end < source_length && char_class[(uint8_t)source[end] & 127] >= C_LETTER &&
                   char_class[(uint8_t)source[end] & 127] <= C_DIGIT)
                end++;
            const int32_t s = intern(&source[at], end - at);
            t->kind = T_NAME;
            t->value = s < 0 ? 0 : (uint32_t)s;
            t->length = (uint8_t)(end - at);
            at = end;
        } else if (k == C_DIGIT) {
            uint32_t v = 0, end = at;
            while (end < source_length && char_class[(uint8_t)source[end] & 127] == C_DIGIT)
                v = v * 10 + (uint32_t)(source[end++] - '0');
            t->kind = T_NUMBER;
            t->value = v;
            t->length = (uint8_t)(end - at);
            at = end;
        } else {
            uint8_t kind = T_END, length = 1;
            switch (c) {
            case '+': kind = T_PLUS; break;
            case '-': kind = T_MINUS; break;
            case '*': kind = T_STAR; break;
            case '&': kind = T_AND; break;
            case '|': kind = T_OR; break;
            case '^': kind = T_XOR; break;
            case '(': kind = T_LPAREN; break;
            case ')': kind = T_RPAREN; break;
            case '=': kind = T_ASSIGN; break;
            case ';': kind = T_SEMI; break;
            case '<':
                /* Looking one character ahead is fine even at the last character, since the source
                   is followed by a zero byte. */
                if (source[at + 1] == '<') kind = T_SHL, length = 2;
                else kind = T_LESS;
                break;
            case '>':
                if (source[at + 1] == '>') kind = T_SHR, length = 2;
                break;
            default: break;
            }
            t->kind = kind;
            t->length = length;
            t->value = 0;
            at += length;
        }
        sum = bench_mix(sum, (uint32_t)t->kind << 8 | t->length);
        token_count++;
    }
    /* The parser has no token count to check; it stops at this mark, whose precedence is 0 and
       which parse_primary does not step over. */
    tokens[token_count].kind = T_END;
    tokens[token_count].length = 0;
    return sum;
}

/* ---- parser: recursive descent, one level per precedence ---- */

static uint16_t next_token;

/* Returns the index of the new node, or -1 when the pool is full. fold and generate accept -1 in
   place of a node. */
static int16_t new_node(uint8_t kind, uint8_t op, int16_t left, int16_t right, uint32_t value) {
    if (node_count >= MAX_NODES) return -1;
    struct node *n = &nodes[node_count];
    n->kind = kind;
    n->op = op;
    n->left = left;
    n->right = right;
    n->value = value;
    return (int16_t)node_count++;
}

static int precedence(uint8_t kind) {
    switch (kind) {
    case T_OR: return 1;
    case T_XOR: return 2;
    case T_AND: return 3;
    case T_LESS: return 4;
    case T_SHL:
    case T_SHR: return 5;
    case T_PLUS:
    case T_MINUS: return 6;
    case T_STAR: return 7;
    /* 0 matches none of the levels 1 to 7, so a closing parenthesis, a semicolon or the end mark
       finishes the loops in parse_binary at every level. */
    default: return 0;
    }
}

static int16_t parse_binary(int level);

static int16_t parse_primary(void) {
    const struct token *t = &tokens[next_token];
    if (t->kind == T_NUMBER) {
        next_token++;
        return new_node(N_NUMBER, 0, -1, -1, t->value);
    }
    if (t->kind == T_NAME) {
        next_token++;
        return new_node(N_VARIABLE, 0, -1, -1, t->value);
    }
    if (t->kind == T_MINUS) {
        next_token++;
        /* The operand is a primary, so minus binds tighter than the binary operators: -a * b is
           (-a) * b. */
        return new_node(N_NEGATE, 0, parse_primary(), -1, 0);
    }
    if (t->kind == T_LPAREN) {
        next_token++;
        const int16_t inner = parse_binary(1);
        if (tokens[next_token].kind == T_RPAREN) next_token++;
        return inner;
    }
    /* Anything else stands for the constant 0 and is not consumed, which leaves a semicolon or the
       end mark for the caller to see. */
    return new_node(N_NUMBER, 0, -1, -1, 0);
}

static int16_t parse_binary(int level) {
    /* Each level first parses the next tighter one, and level 8 is an operand. In 2 + 3 * 4, level
       6 takes 2, sees the plus, and asks level 7 for its right side, which returns 3 * 4 as one
       node. */
    if (level > 7) return parse_primary();
    int16_t left = parse_binary(level + 1);
    for (;;) {
        const uint8_t op = tokens[next_token].kind;
        if (precedence(op) != level) return left;
        next_token++;
        const int16_t right = parse_binary(level + 1);
        /* The tree so far becomes the left operand, which makes operators of one level group to
           the left: 10 - 4 - 3 is (10 - 4) - 3 = 3. */
        left = new_node(N_BINARY, op, left, right, 0);
    }
}

/* ---- constant folding ---- */

static uint32_t apply(uint8_t op, uint32_t a, uint32_t b) {
    /* Mirrors the operators of run_code; a change to one belongs in the other. Products use the
       signed low 16 bits of both operands, and shift counts are taken modulo 16, which keeps them
       within the width of the value. */
    switch (op) {
    case T_PLUS: return a + b;
    case T_MINUS: return a - b;
    case T_STAR: return bench_muls16((int16_t)a, (int16_t)b);
    case T_AND: return a & b;
    case T_OR: return a | b;
    case T_XOR: return a ^ b;
    case T_SHL: return a << (b & 15);
    case T_SHR: return a >> (b & 15);
    case T_LESS: return (int32_t)a < (int32_t)b;
    default: return 0;
    }
}

static void fold(int16_t i) {
    if (i < 0) return;
    struct node *n = &nodes[i];
    if (n->kind == N_BINARY) {
        /* Children go first, so constants travel upwards: in (2 + 3) * 4 the sum becomes 5 and the
           product then 20. A node is turned into a number in place and its children stay in the
           pool unused. Since a + 2 + 3 is (a + 2) + 3, nothing in it folds. */
        fold(n->left);
        fold(n->right);
        if (n->left < 0 || n->right < 0) return;
        const struct node *l = &nodes[n->left], *r = &nodes[n->right];
        if (l->kind == N_NUMBER && r->kind == N_NUMBER) {
            n->value = apply(n->op, l->value, r->value);
            n->kind = N_NUMBER;
        }
    } else if (n->kind == N_NEGATE) {
        fold(n->left);
        if (n->left >= 0 && nodes[n->left].kind == N_NUMBER) {
            n->value = 0u - nodes[n->left].value;
            n->kind = N_NUMBER;
        }
    }
}

/* ---- code generation for the stack machine ---- */

static void emit(uint8_t byte) {
    if (code_length < MAX_CODE) code[code_length++] = byte;
}

static void emit_word(uint32_t v) {
    emit((uint8_t)(v >> 8));
    emit((uint8_t)v);
}

static void generate(int16_t i) {
    /* A missing node still pushes a value, because the operator or store that follows expects one
       on the stack. */
    if (i < 0) {
        emit(OP_PUSH);
        emit_word(0);
        return;
    }
    const struct node *n = &nodes[i];
    switch (n->kind) {
    case N_NUMBER:
        emit(OP_PUSH);
        emit_word(n->value & 0xFFFF);
        break;
    case N_VARIABLE:
        emit(OP_LOAD);
        /* One byte is enough for a symbol index, as MAX_SYMBOLS is 128. */
        emit((uint8_t)n->value);
        break;
    case N_NEGATE:
        generate(n->left);
        emit(OP_NEG);
        break;
    default:
        /* Left before right: run_code pops the right operand first, and subtraction, shifts and
           comparison depend on the order. */
        generate(n->left);
        generate(n->right);
        switch (n->op) {
        case T_PLUS: emit(OP_ADD); break;
        case T_MINUS: emit(OP_SUB); break;
        case T_STAR: emit(OP_MUL); break;
        case T_AND: emit(OP_AND); break;
        case T_OR: emit(OP_OR); break;
        case T_XOR: emit(OP_XOR); break;
        case T_SHL: emit(OP_SHL); break;
        case T_SHR: emit(OP_SHR); break;
        default: emit(OP_LESS); break;
        }
        break;
    }
}

/* Parses and generates every statement "name = expression;". */
static BENCH_NOINLINE uint32_t compile(void) {
    next_token = 0;
    node_count = 0;
    code_length = 0;
    uint32_t statements = 0;
    /* A new statement is begun only while more than 64 bytes of code space remain. */
    while (tokens[next_token].kind != T_END && code_length < MAX_CODE - 64) {
        /* Tokens that do not begin an assignment are skipped one at a time until a name followed
           by "=" turns up. Reading the token after a name stays in bounds, since the end mark
           comes after the last name. */
        if (tokens[next_token].kind != T_NAME || tokens[next_token + 1].kind != T_ASSIGN) {
            next_token++;
            continue;
        }
        const uint32_t target = tokens[next_token].value;
        next_token += 2;
        /* The pool can be reused from the start because earlier trees have already become code.
           This leaves at least 128 free nodes, while a generated expression of depth 4 needs at
           most 16 operands and 15 operators, 31 nodes. */
        if (node_count > MAX_NODES - 128) node_count = 0;
        const int16_t tree = parse_binary(1);
        fold(tree);
        generate(tree);
        emit(OP_STORE);
        emit((uint8_t)target);
        symbols[target].assigned = 1;
        if (tokens[next_token].kind == T_SEMI) next_token++;
        statements++;
    }
    /* The statement count goes in the upper half and the code length in the lower, so the checksum
       notices a change in either. */
    return statements << 16 | code_length;
}

/* ---- the stack machine ---- */

static BENCH_NOINLINE uint32_t run_code(uint32_t passes) {
    /* Symbol values are not reset between passes, so the second pass starts from what the first
       one stored. A name read before it is assigned gives 0 in the first pass, the value intern
       set. */
    uint32_t sum = 0;
    for (uint32_t p = 0; p < passes; p++) {
        uint32_t sp = 0, pc = 0;
        while (pc < code_length) {
            const uint8_t op = code[pc++];
            switch (op) {
            case OP_PUSH:
                stack[sp++ & 63] = (uint32_t)code[pc] << 8 | code[pc + 1];
                pc += 2;
                break;
            case OP_LOAD: stack[sp++ & 63] = symbols[code[pc++]].value; break;
            case OP_STORE: {
                struct symbol *s = &symbols[code[pc++]];
                /* Adding the pass number makes the passes store different values even for a
                   constant expression. */
                s->value = stack[--sp & 63] + p;
                sum = bench_mix(sum, s->value);
                /* Each statement starts with an empty stack. */
                sp = 0;
                break;
            }
            case OP_NEG: stack[(sp - 1) & 63] = 0u - stack[(sp - 1) & 63]; break;
            default: {
                /* The right operand is popped first; the left one is then on top and is
                   overwritten by the result, so two values become one. */
                const uint32_t b = stack[--sp & 63], a = stack[(sp - 1) & 63];
                uint32_t r;
                switch (op) {
                case OP_ADD: r = a + b; break;
                case OP_SUB: r = a - b; break;
                case OP_MUL: r = bench_muls16((int16_t)a, (int16_t)b); break;
                case OP_AND: r = a & b; break;
                case OP_OR: r = a | b; break;
                case OP_XOR: r = a ^ b; break;
                case OP_SHL: r = a << (b & 15); break;
                case OP_SHR: r = a >> (b & 15); break;
                default: r = (int32_t)a < (int32_t)b; break;
                }
                stack[(sp - 1) & 63] = r;
                break;
            }
            }
        }
    }
    return sum;
}

/* ---- symbols sorted by name, and printed ---- */

static int compare_names(const struct symbol *a, const struct symbol *b) {
    /* Compares as unsigned characters, and stops at a common zero or after NAME_BYTES for names
       without a terminator. */
    for (uint32_t i = 0; i < NAME_BYTES; i++) {
        if (a->name[i] != b->name[i]) return (uint8_t)a->name[i] < (uint8_t)b->name[i] ? -1 : 1;
        if (a->name[i] == 0) return 0;
    }
    return 0;
}

static BENCH_NOINLINE uint32_t sort_and_print(void) {
    /* An insertion sort of indices rather than of the symbols themselves, whose positions the hash
       chains and the code refer to. Names in the table are distinct, so the order is fully
       determined. */
    for (uint32_t i = 0; i < symbol_count; i++) order[i] = (uint16_t)i;
    for (uint32_t i = 1; i < symbol_count; i++) {
        const uint16_t moving = order[i];
        uint32_t j = i;
        while (j > 0 && compare_names(&symbols[order[j - 1]], &symbols[moving]) > 0) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = moving;
    }
    uint32_t at = 0, sum = 0;
    /* A line takes at most 8 + 1 + 8 + 1 = 18 bytes, which the margin of 32 covers. Even 128
       symbols need only 2304 bytes, so the limit does not cut the listing short. */
    for (uint32_t i = 0; i < symbol_count && at < OUTPUT_BYTES - 32; i++) {
        const struct symbol *s = &symbols[order[i]];
        for (uint32_t k = 0; k < s->length; k++) output[at++] = s->name[k];
        output[at++] = '=';
        static const char hex[] = "0123456789abcdef";
        for (int shift = 28; shift >= 0; shift -= 4) output[at++] = hex[(s->value >> shift) & 15];
        /* A question mark marks a name that was used but never assigned. */
        output[at++] = s->assigned ? '\n' : '?';
    }
    for (uint32_t i = 0; i < at; i++) sum = bench_mix(sum, (uint8_t)output[i]);
    return sum;
}

/* Changes a few characters of the source between rounds, the way an edit
   would: digits become other digits, so the text stays well formed. */
static void edit_source(uint32_t round) {
    /* Starts at a place that moves with the round and looks at every 37th character until 8 digits
       have been met or the text ends. */
    for (uint32_t i = (round * 97) % source_length, n = 0; n < 8 && i < source_length; i += 37)
        if (char_class[(uint8_t)source[i]] == C_DIGIT) {
            /* In round 3 an 8 becomes (8 + 3) % 10 = 1; in round 0 the digits stay as they are.
               Digits inside names change too, so a name may turn into another one, but the length
               of the text does not change. */
            source[i] = (char)('0' + (source[i] - '0' + round) % 10);
            n++;
        }
}

uint32_t bench_compiler(void) {
    uint32_t state = 0x1B873593u, sum = 0;
    const uint32_t reps = BENCH_REPS(20, 850);
    init_classes();
    make_source(&state);
    for (uint32_t r = 0; r < reps; r++) {
        symbol_count = 0;
        /* An empty bucket has to be -1, since 0 is the index of the first symbol. Together with
           the zero count this empties the table; old entries are overwritten as names are entered
           again. */
        for (uint32_t b = 0; b < HASH_BUCKETS; b++) buckets[b] = -1;
        /* Each pass works on what the one before left in the static arrays: scan fills the tokens
           and symbols, compile the code, run_code the symbol values, and sort_and_print reads
           those. The order is therefore fixed. */
        sum = bench_mix(sum, scan());
        sum = bench_mix(sum, compile());
        sum = bench_mix(sum, run_code(3));
        sum = bench_mix(sum, sort_and_print());
        /* The edits accumulate in the one source text, so each later round compiles the result of
           all the earlier ones. */
        edit_source(r);
    }
    return sum;
}
