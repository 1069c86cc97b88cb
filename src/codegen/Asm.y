/* Grammar of one line of assembler text: an optional label, a mnemonic and
   comma-separated operands, optionally marked "#disableOpt"; a label alone; a
   placeholder line; or nothing. There is no error recovery: the first syntax
   error ends the parse of the line. */

%require "3.8"
%define api.pure full
%define api.prefix {asm}
%define parse.error verbose
%define lr.type lalr

%code requires {
#include <memory>

#include "codegen/AsmExpression.hpp"
#include "codegen/AsmParserContext.hpp"
}

%code provides {
int asmlex(ASMSTYPE* value, void* scanner);
void asmerror(vexil::AsmParserContext* context, std::shared_ptr<vexil::AsmExpression>* result,
              void* scanner, const char* message);
}

%code {
using namespace vexil;
}

%parse-param {vexil::AsmParserContext* context}
%parse-param {std::shared_ptr<vexil::AsmExpression>* result}
%parse-param {void* scanner}
%lex-param {void* scanner}

%union {
  int number;
  const char* text;
  vexil::AsmExpression* node;
}

%token <number> REGISTER 258
%token <text> STRING 259
%token STRING_LITERAL 260
%token <number> NUMBER 261
%token <text> PLACEHOLDER_LINE 262
%token DISABLE_OPT 263

%type <node> inst cmd argList arg
%type <text> placeholder lbl

%destructor { delete $$; } <node>

%start line

%%

line
  : %empty                { result->reset(); }
  | inst DISABLE_OPT      { result->reset($1); context->disableOpt(); }
  | inst                  { result->reset($1); context->enableOpt(); }
  ;

inst
  : placeholder           { $$ = addNode(*context, $1); context->incrementProgramCounter(); }
  | cmd                   { $$ = addCommand(*context, nullptr, $1, context->programCounter(), nullptr); context->incrementProgramCounter(); }
  | cmd argList           { $$ = addCommand(*context, $2, $1, context->programCounter(), nullptr); context->incrementProgramCounter(); }
  | lbl cmd               { $$ = addCommand(*context, nullptr, $2, context->programCounter(), $1); context->incrementProgramCounter(); }
  | lbl cmd argList       { $$ = addCommand(*context, $3, $2, context->programCounter(), $1); context->incrementProgramCounter(); }
  | lbl                   { $$ = addCommand(*context, nullptr, nullptr, context->programCounter(), $1); }
  ;

placeholder
  : PLACEHOLDER_LINE      { $$ = $1; }
  ;

lbl
  : STRING ':'            { $$ = $1; }
  ;

cmd
  : STRING                { $$ = createName($1); }
  ;

argList
  : arg                   { $$ = createArgList($1); }
  | argList ',' arg       { $$ = appendArgList($1, $3); }
  ;

arg
  : REGISTER              { $$ = createRegister($1); }
  | NUMBER                { $$ = createValue($1); }
  | STRING                { $$ = createName($1); }
  ;

%%

void asmerror(AsmParserContext* context, std::shared_ptr<AsmExpression>*, void*,
              const char* message) {
  context->raiseError(message);
  context->setSyntaxError();
}
