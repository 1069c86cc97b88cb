/* Grammar of Vesl: a C-shaped LALR(1) grammar. Precedence follows from the
   nesting of the expression rules. Every action is one builder call; the
   builders stamp each node with the line of the last token scanned. There is
   no error recovery: the first syntax error ends the parse.

   The 66 shift/reduce conflicts all resolve by shifting: 23 where a top-level
   statement list meets the start of another statement, 21 after each of
   "case X:" and "default:" meeting the start of a statement, and the "else"
   after nested "if" statements. */

%require "3.8"
%define api.pure full
%define api.prefix {vesl_}
%define parse.error custom
%define lr.type lalr
%define lr.default-reduction most
%expect 66

%code requires {
#include "frontend/Expression.hpp"
#include "frontend/VeslParserContext.hpp"
}

%code provides {
int vesl_lex(VESL_STYPE* value, void* scanner);
void vesl_error(vexil::VeslParserContext* context, vexil::Expression** result, void* scanner,
                const char* message);
}

%code {
#include <array>
#include <string>
#include <string_view>

using namespace vexil;
}

%parse-param {vexil::VeslParserContext* context} {vexil::Expression** result} {void* scanner}
%lex-param {void* scanner}

%union {
  double number;
  const char* text;
  vexil::Expression* node;
}

%token <number> CONSTANT 258
%token <text> IDENTIFIER 259 STRING_LITERAL 260
%token INC_OP 261 DEC_OP 262 LSH_OP 263 RSH_OP 264 LE_OP 265 GE_OP 266 EQ_OP 267 NE_OP 268
%token AND_OP 269 OR_OP 270
%token MUL_ASSIGN 271 DIV_ASSIGN 272 MOD_ASSIGN 273 ADD_ASSIGN 274 SUB_ASSIGN 275
%token LSH_ASSIGN 276 RSH_ASSIGN 277 AND_ASSIGN 278 XOR_ASSIGN 279 OR_ASSIGN 280
%token KW_CONST 281 KW_CVAR 282 KW_STRING 283 KW_VAR 284 KW_VOID 285 KW_WAVE 286
%token KW_CASE 287 KW_DEFAULT 288 KW_IF 289 KW_ELSE 290 KW_SWITCH 291 KW_WHILE 292 KW_DO 293
%token KW_FOR 294 KW_CONTINUE 295 KW_BREAK 296 KW_RETURN 297 KW_REPEAT 298
/* Declared here so that their symbol numbers, which order the expected tokens
   of a syntax error message, follow the named tokens in this order. */
%token '(' ')' '[' ']' ',' '-' '+' '~' '!' '*' '/' '%' '<' '>' '&' '^' '|' '?' ':' '=' ';'
%token '{' '}'

%type <node> primary_expression postfix_expression argument_expression_list unary_expression
%type <node> multiplicative_expression additive_expression shift_expression
%type <node> relational_expression equality_expression and_expression exclusive_or_expression
%type <node> inclusive_or_expression logical_and_expression logical_or_expression
%type <node> conditional_expression assignment_expression expression constant_expression
%type <node> declaration init_declarator_list init_declarator type_specifier declarator
%type <node> function_declarator parameter_list parameter_declaration identifier initializer
%type <node> statement unlabeled_statement labeled_statement compound_statement compound_body
%type <node> statement_list expression_statement selection_statement iteration_statement
%type <node> jump_statement translation_unit external_declaration_list external_declaration
%type <node> function_definition

%start translation_unit

%%

primary_expression
  : identifier          { $$ = $1; }
  | CONSTANT            { $$ = createValue(*context, $1); }
  | STRING_LITERAL      { $$ = createString(*context, $1); }
  | '(' expression ')'  { $$ = $2; }
  ;

postfix_expression
  : primary_expression                                    { $$ = $1; }
  | postfix_expression '[' expression ']'                 { $$ = createArray(*context, $1, $3); }
  | postfix_expression '(' ')'                            { $$ = createFunctionCall(*context, $1, nullptr); }
  | postfix_expression '(' argument_expression_list ')'   { $$ = createFunctionCall(*context, $1, $3); }
  | postfix_expression INC_OP                             { $$ = createOperator(*context, $1, nullptr, eINC); }
  | postfix_expression DEC_OP                             { $$ = createOperator(*context, $1, nullptr, eDEC); }
  ;

argument_expression_list
  : assignment_expression                               { $$ = $1; }
  | argument_expression_list ',' assignment_expression  { $$ = createOrAppendArgList(*context, $1, $3); }
  ;

unary_expression
  : postfix_expression        { $$ = $1; }
  | INC_OP unary_expression   { $$ = createOperator(*context, nullptr, $2, eINC); }
  | DEC_OP unary_expression   { $$ = createOperator(*context, nullptr, $2, eDEC); }
  | '-' unary_expression      { $$ = createCommand(*context, eNEG, {$2}); }
  | '+' unary_expression      { $$ = createCommand(*context, ePOS, {$2}); }
  | '~' unary_expression      { $$ = createCommand(*context, eINV, {$2}); }
  | '!' unary_expression      { $$ = createCommand(*context, eNOT, {$2}); }
  ;

multiplicative_expression
  : unary_expression                                { $$ = $1; }
  | multiplicative_expression '*' unary_expression  { $$ = createOperator(*context, $1, $3, eMULT); }
  | multiplicative_expression '/' unary_expression  { $$ = createOperator(*context, $1, $3, eDIV); }
  | multiplicative_expression '%' unary_expression  { $$ = createOperator(*context, $1, $3, eMOD); }
  ;

additive_expression
  : multiplicative_expression                          { $$ = $1; }
  | additive_expression '+' multiplicative_expression  { $$ = createOperator(*context, $1, $3, ePLUS); }
  | additive_expression '-' multiplicative_expression  { $$ = createOperator(*context, $1, $3, eMINUS); }
  ;

shift_expression
  : additive_expression                          { $$ = $1; }
  | shift_expression LSH_OP additive_expression  { $$ = createOperator(*context, $1, $3, eSHL); }
  | shift_expression RSH_OP additive_expression  { $$ = createOperator(*context, $1, $3, eSHR); }
  ;

relational_expression
  : shift_expression                              { $$ = $1; }
  | relational_expression '<' shift_expression    { $$ = createOperator(*context, $1, $3, eLOWER); }
  | relational_expression '>' shift_expression    { $$ = createOperator(*context, $1, $3, eGREATER); }
  | relational_expression LE_OP shift_expression  { $$ = createOperator(*context, $1, $3, eLOWEREQUAL); }
  | relational_expression GE_OP shift_expression  { $$ = createOperator(*context, $1, $3, eGREATEREQUAL); }
  ;

equality_expression
  : relational_expression                              { $$ = $1; }
  | equality_expression EQ_OP relational_expression    { $$ = createOperator(*context, $1, $3, eEQUAL); }
  | equality_expression NE_OP relational_expression    { $$ = createOperator(*context, $1, $3, eNOTEQUAL); }
  ;

and_expression
  : equality_expression                     { $$ = $1; }
  | and_expression '&' equality_expression  { $$ = createOperator(*context, $1, $3, eAND); }
  ;

exclusive_or_expression
  : and_expression                              { $$ = $1; }
  | exclusive_or_expression '^' and_expression  { $$ = createOperator(*context, $1, $3, eXOR); }
  ;

inclusive_or_expression
  : exclusive_or_expression                              { $$ = $1; }
  | inclusive_or_expression '|' exclusive_or_expression  { $$ = createOperator(*context, $1, $3, eOR); }
  ;

logical_and_expression
  : inclusive_or_expression                                { $$ = $1; }
  | logical_and_expression AND_OP inclusive_or_expression  { $$ = createOperator(*context, $1, $3, eLOGAND); }
  ;

logical_or_expression
  : logical_and_expression                               { $$ = $1; }
  | logical_or_expression OR_OP logical_and_expression   { $$ = createOperator(*context, $1, $3, eLOGOR); }
  ;

conditional_expression
  : logical_or_expression                                                  { $$ = $1; }
  | logical_or_expression '?' expression ':' conditional_expression        { $$ = createCondExpression(*context, $1, $3, $5); }
  ;

assignment_expression
  : conditional_expression                               { $$ = $1; }
  | unary_expression '=' assignment_expression           { $$ = createOperator(*context, $1, $3, eASSIGN); markAssignTarget($1); }
  | unary_expression ADD_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, ePLUS); markAssignTarget($1); }
  | unary_expression SUB_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eMINUS); markAssignTarget($1); }
  | unary_expression MUL_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eMULT); markAssignTarget($1); }
  | unary_expression DIV_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eDIV); markAssignTarget($1); }
  | unary_expression MOD_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eMOD); markAssignTarget($1); }
  | unary_expression AND_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eAND); markAssignTarget($1); }
  | unary_expression XOR_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eXOR); markAssignTarget($1); }
  | unary_expression OR_ASSIGN assignment_expression     { $$ = createAssignOperator(*context, $1, $3, eOR); markAssignTarget($1); }
  | unary_expression LSH_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eSHL); markAssignTarget($1); }
  | unary_expression RSH_ASSIGN assignment_expression    { $$ = createAssignOperator(*context, $1, $3, eSHR); markAssignTarget($1); }
  ;

expression
  : assignment_expression  { $$ = $1; }
  ;

constant_expression
  : conditional_expression  { $$ = $1; }
  ;

declaration
  : type_specifier init_declarator_list ';'  { $$ = addVariableType(*context, $2, $1, false); }
  ;

init_declarator_list
  : init_declarator                           { $$ = $1; }
  | init_declarator_list ',' init_declarator  { $$ = createOrAppendDeclList(*context, $1, $3); }
  ;

init_declarator
  : declarator                  { $$ = $1; }
  | declarator '=' initializer  { $$ = createOperator(*context, $1, $3, eASSIGN); markAssignTarget($1); }
  ;

type_specifier
  : KW_VOID    { $$ = createVariableType(*context, TYPE_VOID); }
  | KW_VAR     { $$ = createVariableType(*context, TYPE_VAR); }
  | KW_STRING  { $$ = createVariableType(*context, TYPE_STRING); }
  | KW_CONST   { $$ = createVariableType(*context, TYPE_CONST); }
  | KW_CVAR    { $$ = createVariableType(*context, TYPE_CVAR); }
  | KW_WAVE    { $$ = createVariableType(*context, TYPE_WAVE); }
  ;

declarator
  : identifier                              { $$ = $1; }
  | declarator '[' constant_expression ']'  { $$ = createArray(*context, $1, $3); }
  | declarator '[' ']'                      { $$ = createArray(*context, $1, nullptr); }
  ;

function_declarator
  : declarator '(' parameter_list ')'  { $$ = createFunctionCall(*context, $1, $3); }
  | declarator '(' ')'                 { $$ = createFunctionCall(*context, $1, nullptr); }
  ;

parameter_list
  : parameter_declaration                     { $$ = $1; }
  | parameter_list ',' parameter_declaration  { $$ = createOrAppendParamList(*context, $1, $3); }
  ;

parameter_declaration
  : type_specifier declarator  { $$ = addVariableType(*context, $2, $1, false); }
  | type_specifier             { $$ = $1; }
  ;

identifier
  : IDENTIFIER  { $$ = createVariable(*context, $1); }
  ;

initializer
  : assignment_expression  { $$ = $1; }
  ;

statement
  : labeled_statement    { $$ = $1; }
  | unlabeled_statement  { $$ = $1; }
  ;

unlabeled_statement
  : compound_statement    { $$ = $1; }
  | expression_statement  { $$ = $1; }
  | selection_statement   { $$ = $1; }
  | iteration_statement   { $$ = $1; }
  | jump_statement        { $$ = $1; }
  ;

labeled_statement
  : KW_CASE constant_expression ':' unlabeled_statement  { $$ = createCase(*context, $2, $4); }
  | KW_DEFAULT ':' unlabeled_statement                   { $$ = createCase(*context, nullptr, $3); }
  | KW_CASE constant_expression ':'                      { $$ = createCase(*context, $2, nullptr); }
  | KW_DEFAULT ':'                                       { $$ = createCase(*context, nullptr, nullptr); }
  ;

compound_statement
  : '{' '}'                { $$ = nullptr; }
  | '{' compound_body '}'  { $$ = $2; }
  ;

compound_body
  : declaration                { $$ = $1; }
  | statement                  { $$ = $1; }
  | compound_body declaration  { $$ = createOrAppendStmtList(*context, $1, $2); }
  | compound_body statement    { $$ = createOrAppendStmtList(*context, $1, $2); }
  ;

statement_list
  : statement                 { $$ = $1; }
  | statement_list statement  { $$ = createOrAppendStmtList(*context, $1, $2); }
  ;

expression_statement
  : ';'             { $$ = nullptr; }
  | expression ';'  { $$ = $1; }
  ;

selection_statement
  : KW_IF '(' expression ')' statement                        { $$ = createIf(*context, $3, $5); }
  | KW_IF '(' expression ')' statement KW_ELSE statement      { $$ = createIfElse(*context, $3, $5, $7); }
  | KW_SWITCH '(' expression ')' compound_statement           { $$ = createSwitch(*context, $3, $5); }
  ;

iteration_statement
  : KW_WHILE '(' expression ')' statement                                          { $$ = createWhile(*context, $3, $5); }
  | KW_DO statement KW_WHILE '(' expression ')' ';'                                { $$ = createDoWhile(*context, $5, $2); }
  | KW_FOR '(' declaration expression_statement ')' statement                      { $$ = createFor(*context, $3, $4, nullptr, $6); }
  | KW_FOR '(' expression_statement expression_statement ')' statement             { $$ = createFor(*context, $3, $4, nullptr, $6); }
  | KW_FOR '(' declaration expression_statement expression ')' statement           { $$ = createFor(*context, $3, $4, $5, $7); }
  | KW_FOR '(' expression_statement expression_statement expression ')' statement  { $$ = createFor(*context, $3, $4, $5, $7); }
  | KW_REPEAT '(' expression ')' statement                                         { $$ = createRepeat(*context, $3, $5); }
  ;

jump_statement
  : KW_CONTINUE ';'           { $$ = createCommand(*context, eCONTINUE); }
  | KW_BREAK ';'              { $$ = createCommand(*context, eBREAK); }
  | KW_RETURN ';'             { $$ = createCommand(*context, eRETURN); }
  | KW_RETURN expression ';'  { $$ = createCommand(*context, eRETURN, {$2}); }
  ;

translation_unit
  : %empty                     { $$ = nullptr; }
  | external_declaration_list  { $$ = $1; *result = $1; }
  ;

external_declaration_list
  : external_declaration                            { $$ = $1; }
  | external_declaration_list external_declaration  { $$ = createOrAppendStmtList(*context, $1, $2); }
  ;

external_declaration
  : function_definition  { $$ = $1; }
  | declaration          { $$ = $1; }
  | statement_list       { $$ = $1; }
  ;

function_definition
  : type_specifier function_declarator compound_statement  { $$ = createFunction(*context, $2, $3, $1); }
  ;

%%

namespace {

// The names syntax error messages give the grammar's terminals, by symbol number.
constexpr std::array<std::string_view, 67> kTerminalNames = {
    "$end",        "error",       "$undefined",  "CONSTANT",    "IDENTIFIER",  "STRING_LITERAL",
    "INC_OP",      "DEC_OP",      "LSH_OP",      "RSH_OP",      "LE_OP",       "GE_OP",
    "EQ_OP",       "NE_OP",       "AND_OP",      "OR_OP",       "MUL_ASSIGN",  "DIV_ASSIGN",
    "MOD_ASSIGN",  "ADD_ASSIGN",  "SUB_ASSIGN",  "LSH_ASSIGN",  "RSH_ASSIGN",  "AND_ASSIGN",
    "XOR_ASSIGN",  "OR_ASSIGN",   "KW_CONST",    "KW_CVAR",     "KW_STRING",   "KW_VAR",
    "KW_VOID",     "KW_WAVE",     "KW_CASE",     "KW_DEFAULT",  "KW_IF",       "KW_ELSE",
    "KW_SWITCH",   "KW_WHILE",    "KW_DO",       "KW_FOR",      "KW_CONTINUE", "KW_BREAK",
    "KW_RETURN",   "KW_REPEAT",   "'('",         "')'",         "'['",         "']'",
    "','",         "'-'",         "'+'",         "'~'",         "'!'",         "'*'",
    "'/'",         "'%'",         "'<'",         "'>'",         "'&'",         "'^'",
    "'|'",         "'?'",         "':'",         "'='",         "';'",         "'{'",
    "'}'"};
static_assert(kTerminalNames.size() == YYNTOKENS, "one name for every terminal");

// More expected tokens than this and the message names only the offending one.
constexpr int kMaxExpectedTokens = 4;

std::string_view terminalName(yysymbol_kind_t symbol) {
  const int index = static_cast<int>(symbol);
  if (index < 0 || index >= YYNTOKENS) return "$undefined";
  return kTerminalNames[static_cast<std::size_t>(index)];
}

}  // namespace

static int yyreport_syntax_error(const yypcontext_t* syntaxError,
                                 vexil::VeslParserContext* context, vexil::Expression** result,
                                 void* scanner) {
  std::array<yysymbol_kind_t, kMaxExpectedTokens> expected{};
  int expectedCount = yypcontext_expected_tokens(syntaxError, expected.data(), kMaxExpectedTokens);
  if (expectedCount < 0) expectedCount = 0;
  std::string message = "syntax error, unexpected ";
  message += terminalName(yypcontext_token(syntaxError));
  for (int i = 0; i < expectedCount; ++i) {
    message += i == 0 ? ", expecting " : " or ";
    message += terminalName(expected[static_cast<std::size_t>(i)]);
  }
  vesl_error(context, result, scanner, message.c_str());
  return 0;
}

void vesl_error(vexil::VeslParserContext* context, vexil::Expression** /*result*/,
                void* /*scanner*/, const char* message) {
  context->raiseError(message);
  context->setSyntaxError();
}
