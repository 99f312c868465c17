/*
 * Keeps the fixed catalogue of target datasets: for each one its table, its typed columns and its
 * SQL text. build() writes the catalogue out as literals, tableDefinitions() runs it on first use
 * and keeps the result, and tableDefinition() searches that kept list by dataset name.
 * tablesOfEveryRun() derives its table names from the same list and adds one that no definition
 * supplies. Neither list changes once built, so the references handed out stay valid and no call
 * has to come before another. isPlainName() stands apart and looks only at its argument's
 * characters.
 */
#include "export/target/table_definitions.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace exporta {

namespace {

// Columns in statement order; statements exactly as the new system's datasets hold them,
// line breaks, blank lines, tabs and trailing blanks included.
std::vector<TableDef> build() {
  // Members go by position: dataset name, table, columns, then the insert, select and modify
  // statements; a column is name, kind, width in characters and required, with width 0 for all but
  // text. A new column must go into the list and the statements alike: qrgrupo's DESCRICAO is in
  // its list, its insert (again as :DESCRICAO) and its select. qrnota differs: its select takes
  // SERIE and NUMERO as parameters, and the last four of its 33 columns are left out of the insert
  // and written by its UPDATE, which finds the row by those same two columns.
  return {
      {"qrproduto",
       "PRODUTO",
       {{"CADASTRO", ColumnKind::Integer, 0, true},
        {"REFERENCIA", ColumnKind::Text, 20, false},
        {"DESCRICAO", ColumnKind::Text, 80, false},
        {"GRUPO", ColumnKind::Integer, 0, false},
        {"FORNECEDOR", ColumnKind::Integer, 0, false},
        {"UNIDADE", ColumnKind::Text, 3, false},
        {"PRECO", ColumnKind::Float, 0, false},
        {"ULTIMO_CUSTO", ColumnKind::Float, 0, false},
        {"CUSTO_MEDIO", ColumnKind::Float, 0, false},
        {"SALDO", ColumnKind::Float, 0, false},
        {"TRIBUTO", ColumnKind::Text, 8, false},
        {"ICMS", ColumnKind::Float, 0, false},
        {"INATIVO", ColumnKind::Text, 1, false},
        {"CODIGO_NCM", ColumnKind::Integer, 0, false},
        {"CONTROLA_ESTOQUE", ColumnKind::Text, 1, false},
        {"ACERTO", ColumnKind::Text, 1, false},
        {"EXPORTAR_BALANCA", ColumnKind::Text, 1, false},
        {"PAGA_COMISSAO", ColumnKind::Text, 1, false},
        {"EXPORTADO", ColumnKind::Text, 1, false}},
       // insert
       "INSERT INTO PRODUTO\n"
       "(CADASTRO, REFERENCIA, DESCRICAO, GRUPO, FORNECEDOR, UNIDADE,\n"
       " PRECO, ULTIMO_CUSTO, CUSTO_MEDIO, SALDO, TRIBUTO, ICMS, INATIVO,\n"
       " CODIGO_NCM, CONTROLA_ESTOQUE, ACERTO, EXPORTAR_BALANCA, PAGA_COMISSAO, EXPORTADO)\n"
       " VALUES\n"
       "(:CADASTRO, :REFERENCIA, :DESCRICAO, :GRUPO, :FORNECEDOR, :UNIDADE,\n"
       " :PRECO, :ULTIMO_CUSTO, :CUSTO_MEDIO, :SALDO, :TRIBUTO, :ICMS, :INATIVO,\n"
       " :CODIGO_NCM, :CONTROLA_ESTOQUE, :ACERTO, :EXPORTAR_BALANCA, :PAGA_COMISSAO, :EXPORTADO)\n"
       "",
       // select
       "SELECT CADASTRO, REFERENCIA, DESCRICAO, GRUPO, FORNECEDOR, UNIDADE,\n"
       " PRECO, ULTIMO_CUSTO, CUSTO_MEDIO, SALDO, TRIBUTO, ICMS, INATIVO,\n"
       " CODIGO_NCM, CONTROLA_ESTOQUE, ACERTO, EXPORTAR_BALANCA, PAGA_COMISSAO, EXPORTADO\n"
       "\n"
       "FROM PRODUTO",
       ""},
      {"qrgrupo",
       "GRUPO",
       {{"CADASTRO", ColumnKind::Integer, 0, true}, {"DESCRICAO", ColumnKind::Text, 50, false}},
       // insert
       "INSERT INTO GRUPO\n"
       "(CADASTRO, DESCRICAO)\n"
       "VALUES\n"
       "(:CADASTRO, :DESCRICAO)",
       // select
       "SELECT CADASTRO, DESCRICAO FROM GRUPO",
       ""},
      {"qrsubgrupo",
       "SUBGRUPO",
       {{"GRUPO", ColumnKind::Integer, 0, true},
        {"CADASTRO", ColumnKind::Integer, 0, true},
        {"DESCRICAO", ColumnKind::Text, 50, false}},
       // insert
       "INSERT INTO SUBGRUPO\n"
       "(GRUPO, CADASTRO, DESCRICAO)\n"
       "VALUES\n"
       "(:GRUPO, :CADASTRO, :DESCRICAO)",
       // select
       "SELECT GRUPO, CADASTRO, DESCRICAO FROM SUBGRUPO",
       ""},
      {"qrfornecedor",
       "FORNECEDOR",
       {{"CADASTRO", ColumnKind::Integer, 0, true},
        {"NOME", ColumnKind::Text, 50, false},
        {"FANTASIA", ColumnKind::Text, 20, false},
        {"ENDERECO", ColumnKind::Text, 50, false},
        {"BAIRRO", ColumnKind::Text, 40, false},
        {"CEP", ColumnKind::Text, 10, false},
        {"CNPJ_CPF", ColumnKind::Text, 18, false},
        {"IE_RG", ColumnKind::Text, 18, false},
        {"INATIVO", ColumnKind::Text, 1, false},
        {"FONE", ColumnKind::Text, 15, false},
        {"FAX", ColumnKind::Text, 15, false},
        {"EMAIL", ColumnKind::Text, 60, false}},
       // insert
       "INSERT INTO FORNECEDOR\n"
       "(CADASTRO, NOME, FANTASIA, ENDERECO, BAIRRO, CEP, CNPJ_CPF, IE_RG, INATIVO,\n"
       " FONE, FAX, EMAIL)\n"
       " VALUES\n"
       "(:CADASTRO, :NOME, :FANTASIA, :ENDERECO, :BAIRRO, :CEP, :CNPJ_CPF, :IE_RG, :INATIVO,\n"
       " :FONE, :FAX, :EMAIL)",
       // select
       "SELECT CADASTRO,\n"
       "NOME,\n"
       "FANTASIA,\n"
       "ENDERECO,\n"
       "BAIRRO,\n"
       "CEP,\n"
       "CNPJ_CPF,\n"
       "IE_RG,\n"
       "INATIVO,\n"
       "FONE,\n"
       "FAX,\n"
       "EMAIL\n"
       "FROM FORNECEDOR",
       ""},
      {"qrcliente",
       "CLIENTE",
       {{"CADASTRO", ColumnKind::Integer, 0, true},
        {"NOME", ColumnKind::Text, 50, false},
        {"FANTASIA", ColumnKind::Text, 20, false},
        {"ENDERECO", ColumnKind::Text, 50, false},
        {"BAIRRO", ColumnKind::Text, 40, false},
        {"CEP", ColumnKind::Text, 10, false},
        {"CNPJ_CPF", ColumnKind::Text, 18, false},
        {"IE_RG", ColumnKind::Text, 18, false},
        {"FONE", ColumnKind::Text, 15, false},
        {"FAX", ColumnKind::Text, 15, false},
        {"EMAIL", ColumnKind::Text, 60, false},
        {"PAI", ColumnKind::Text, 50, false},
        {"MAE", ColumnKind::Text, 50, false},
        {"CONJ_NOME", ColumnKind::Text, 50, false},
        {"PROFISSAO", ColumnKind::Text, 50, false},
        {"DATA_NASCIMENTO", ColumnKind::DateTime, 0, false},
        {"DATA_CADASTRO", ColumnKind::DateTime, 0, false},
        {"IMOVEIS", ColumnKind::Text, 1, false},
        {"ALUGUEL", ColumnKind::Text, 1, false},
        {"SUPERIOR", ColumnKind::Text, 1, false},
        {"SPC", ColumnKind::Text, 1, false},
        {"SERASA", ColumnKind::Text, 1, false},
        {"BLOQUEAR_VENDA", ColumnKind::Text, 1, false},
        {"CLIENTE_SPC", ColumnKind::Text, 1, false},
        {"INATIVO", ColumnKind::Text, 1, false},
        {"AUTOMOVEIS", ColumnKind::Text, 1, false},
        {"EXPORTADO", ColumnKind::Text, 1, false},
        {"NAO_IMPRIME_CARTA_DEBITO", ColumnKind::Text, 1, false},
        {"EMPRESA_CONVENIO", ColumnKind::Text, 1, false},
        {"RESIDENCIA_FIXA", ColumnKind::Text, 1, false},
        {"PRESTACOES_PENDENTES_LOJAS", ColumnKind::Text, 1, false},
        {"ACERTO", ColumnKind::Text, 1, false},
        {"POSSUI_CONTRATO_MANUTENCAO", ColumnKind::Text, 1, false}},
       // insert
       "INSERT INTO CLIENTE\n"
       "(CADASTRO, NOME, FANTASIA, ENDERECO, BAIRRO, CEP, CNPJ_CPF, IE_RG, FONE,\n"
       " FAX, EMAIL, PAI, MAE, CONJ_NOME, PROFISSAO, DATA_NASCIMENTO, DATA_CADASTRO,\n"
       " IMOVEIS, ALUGUEL, SUPERIOR, SPC, SERASA, BLOQUEAR_VENDA, CLIENTE_SPC,\n"
       " INATIVO, AUTOMOVEIS, EXPORTADO, NAO_IMPRIME_CARTA_DEBITO, EMPRESA_CONVENIO,\n"
       " RESIDENCIA_FIXA, PRESTACOES_PENDENTES_LOJAS, ACERTO, POSSUI_CONTRATO_MANUTENCAO)\n"
       "VALUES\n"
       "(:CADASTRO, :NOME, :FANTASIA, :ENDERECO, :BAIRRO, :CEP, :CNPJ_CPF, :IE_RG, :FONE,\n"
       " :FAX, :EMAIL, :PAI, :MAE, :CONJ_NOME, :PROFISSAO, :DATA_NASCIMENTO, :DATA_CADASTRO,\n"
       " :IMOVEIS, :ALUGUEL, :SUPERIOR, :SPC, :SERASA, :BLOQUEAR_VENDA, :CLIENTE_SPC,\n"
       " :INATIVO, :AUTOMOVEIS, :EXPORTADO, :NAO_IMPRIME_CARTA_DEBITO, :EMPRESA_CONVENIO,\n"
       " :RESIDENCIA_FIXA, :PRESTACOES_PENDENTES_LOJAS, :ACERTO, :POSSUI_CONTRATO_MANUTENCAO)\n"
       "\n"
       "",
       // select
       "SELECT CADASTRO,\n"
       "NOME,\n"
       "FANTASIA,\n"
       "ENDERECO,\n"
       "BAIRRO,\n"
       "CEP,\n"
       "CNPJ_CPF,\n"
       "IE_RG,\n"
       "FONE,\n"
       "FAX,\n"
       "EMAIL,\n"
       "PAI,\n"
       "MAE,\n"
       "CONJ_NOME,\n"
       "PROFISSAO,\n"
       "DATA_NASCIMENTO,\n"
       "DATA_CADASTRO,\n"
       "\n"
       "\n"
       "IMOVEIS, ALUGUEL, SUPERIOR, SPC, SERASA, BLOQUEAR_VENDA,\n"
       "CLIENTE_SPC, INATIVO, AUTOMOVEIS, EXPORTADO,\n"
       "NAO_IMPRIME_CARTA_DEBITO, EMPRESA_CONVENIO,\n"
       "RESIDENCIA_FIXA, PRESTACOES_PENDENTES_LOJAS,\n"
       "ACERTO, POSSUI_CONTRATO_MANUTENCAO\n"
       "FROM CLIENTE",
       ""},
      {"qrtransportadora",
       "TRANSPORTADORA",
       {{"CADASTRO", ColumnKind::Integer, 0, true},
        {"NOME", ColumnKind::Text, 50, false},
        {"PLACA", ColumnKind::Text, 10, false},
        {"ENDERECO", ColumnKind::Text, 50, false},
        {"BAIRRO", ColumnKind::Text, 40, false},
        {"CNPJ_CPF", ColumnKind::Text, 18, false},
        {"IE_RG", ColumnKind::Text, 18, false},
        {"FONE", ColumnKind::Text, 15, false},
        {"EMAIL", ColumnKind::Text, 60, false},
        {"INATIVO", ColumnKind::Text, 1, false}},
       // insert
       "INSERT INTO TRANSPORTADORA\n"
       "(CADASTRO, NOME, PLACA, ENDERECO, BAIRRO, CNPJ_CPF, IE_RG, FONE, EMAIL, INATIVO)\n"
       " VALUES\n"
       "(:CADASTRO, :NOME, :PLACA, :ENDERECO, :BAIRRO, :CNPJ_CPF, :IE_RG, :FONE, :EMAIL, :INATIVO)",
       // select
       "SELECT CADASTRO, NOME, PLACA, ENDERECO, BAIRRO, CNPJ_CPF, IE_RG, FONE, EMAIL, INATIVO\n"
       "  FROM TRANSPORTADORA",
       ""},
      {"qrfiscal",
       "FISCAL",
       {{"CAIXA", ColumnKind::Integer, 0, true},
        {"SERIE", ColumnKind::Integer, 0, true},
        {"NUMERO", ColumnKind::Integer, 0, true},
        {"CLIENTE", ColumnKind::Integer, 0, false},
        {"NOME_CLIENTE", ColumnKind::Text, 50, false},
        {"DATA", ColumnKind::DateTime, 0, false},
        {"JURO", ColumnKind::Float, 0, false},
        {"DESCONTO", ColumnKind::Float, 0, false},
        {"STATUS", ColumnKind::Text, 9, false},
        {"TOTAL_PRODUTO", ColumnKind::Float, 0, false},
        {"TOTAL", ColumnKind::Float, 0, false}},
       // insert
       "INSERT INTO FISCAL\n"
       "(CAIXA, SERIE, NUMERO, CLIENTE, NOME_CLIENTE, \n"
       " DATA, JURO, DESCONTO, STATUS, TOTAL_PRODUTO, TOTAL)\n"
       "VALUES\n"
       "(:CAIXA, :SERIE, :NUMERO, :CLIENTE, :NOME_CLIENTE, \n"
       " :DATA, :JURO, :DESCONTO, :STATUS, :TOTAL_PRODUTO, :TOTAL)\n"
       "",
       // select
       "SELECT CAIXA, SERIE, NUMERO, CLIENTE, NOME_CLIENTE, DATA, JURO, DESCONTO, STATUS, "
       "TOTAL_PRODUTO, TOTAL\n"
       "  FROM FISCAL",
       ""},
      {"qrit_fiscal",
       "IT_FISCAL",
       {{"CAIXA", ColumnKind::Integer, 0, true},
        {"SERIE", ColumnKind::Integer, 0, true},
        {"NUMERO", ColumnKind::Integer, 0, true},
        {"SEQ", ColumnKind::Integer, 0, true},
        {"PRODUTO", ColumnKind::Integer, 0, false},
        {"DESCRICAO", ColumnKind::Text, 80, false},
        {"UNIDADE", ColumnKind::Text, 3, false},
        {"QUANTIDADE", ColumnKind::Float, 0, false},
        {"VALOR", ColumnKind::Float, 0, false},
        {"DESCONTO", ColumnKind::Float, 0, false},
        {"TOTAL", ColumnKind::Float, 0, false}},
       // insert
       "INSERT INTO IT_FISCAL\n"
       "(CAIXA, SERIE, NUMERO, SEQ, PRODUTO, DESCRICAO, \n"
       "UNIDADE, QUANTIDADE, VALOR, DESCONTO, TOTAL)\n"
       "VALUES\n"
       "(:CAIXA, :SERIE, :NUMERO, :SEQ, :PRODUTO, :DESCRICAO, \n"
       ":UNIDADE, :QUANTIDADE, :VALOR, :DESCONTO, :TOTAL)",
       // select
       "SELECT CAIXA, SERIE, NUMERO, SEQ, PRODUTO, DESCRICAO, UNIDADE, QUANTIDADE, VALOR, "
       "DESCONTO, TOTAL\n"
       "FROM IT_FISCAL",
       ""},
      {"qrentrada",
       "ENTRADA",
       {{"NUMERO", ColumnKind::Integer, 0, true},
        {"NOTA", ColumnKind::Integer, 0, false},
        {"FORNECEDOR", ColumnKind::Integer, 0, false},
        {"SERIE", ColumnKind::Integer, 0, false},
        {"EMISSAO", ColumnKind::DateTime, 0, false},
        {"RECEBIMENTO", ColumnKind::DateTime, 0, false},
        {"TOTAL_PRODUTO", ColumnKind::Float, 0, false},
        {"DESCONTO", ColumnKind::Float, 0, false},
        {"VALOR_IPI", ColumnKind::Float, 0, false},
        {"BASE_IPI", ColumnKind::Float, 0, false},
        {"BASE_ICMS", ColumnKind::Float, 0, false},
        {"VALOR_ICMS", ColumnKind::Float, 0, false},
        {"BASE_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"VALOR_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"FRETE", ColumnKind::Float, 0, false},
        {"OUTRAS_DESPESAS", ColumnKind::Float, 0, false},
        {"DESCONTO_PRODUTO", ColumnKind::Float, 0, false},
        {"TOTAL", ColumnKind::Float, 0, false},
        {"TRANSPORTADORA", ColumnKind::Integer, 0, false},
        {"NATUREZA", ColumnKind::Text, 10, false}},
       // insert
       "INSERT INTO ENTRADA\n"
       "(NUMERO, NOTA, FORNECEDOR, SERIE, EMISSAO, RECEBIMENTO, TOTAL_PRODUTO, DESCONTO, "
       "VALOR_IPI, BASE_IPI,\n"
       "BASE_ICMS, VALOR_ICMS, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, FRETE, OUTRAS_DESPESAS, "
       "DESCONTO_PRODUTO,\n"
       "TOTAL, TRANSPORTADORA, NATUREZA)\n"
       "VALUES\n"
       "(:NUMERO, :NOTA, :FORNECEDOR, :SERIE, :EMISSAO, :RECEBIMENTO, :TOTAL_PRODUTO, :DESCONTO, "
       ":VALOR_IPI, :BASE_IPI,\n"
       ":BASE_ICMS, :VALOR_ICMS, :BASE_SUBSTITUICAO, :VALOR_SUBSTITUICAO, :FRETE, "
       ":OUTRAS_DESPESAS, :DESCONTO_PRODUTO,\n"
       ":TOTAL, :TRANSPORTADORA, :NATUREZA)",
       // select
       "SELECT NUMERO, NOTA, FORNECEDOR, SERIE, EMISSAO, RECEBIMENTO, TOTAL_PRODUTO, DESCONTO, "
       "VALOR_IPI, BASE_IPI,\n"
       "       BASE_ICMS, VALOR_ICMS, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, FRETE, "
       "OUTRAS_DESPESAS, DESCONTO_PRODUTO,\n"
       "       TOTAL, TRANSPORTADORA, NATUREZA\n"
       "FROM ENTRADA",
       ""},
      {"qrit_entrada",
       "IT_ENTRADA",
       {{"NUMERO", ColumnKind::Integer, 0, true},
        {"SEQ", ColumnKind::Integer, 0, true},
        {"PRODUTO", ColumnKind::Integer, 0, false},
        {"VALOR", ColumnKind::Float, 0, false},
        {"IPI", ColumnKind::Float, 0, false},
        {"BASE_IPI", ColumnKind::Float, 0, false},
        {"VALOR_IPI", ColumnKind::Float, 0, false},
        {"ICMS", ColumnKind::Float, 0, false},
        {"BASE_ICMS", ColumnKind::Float, 0, false},
        {"VALOR_ICMS", ColumnKind::Float, 0, false},
        {"SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"BASE_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"VALOR_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"TOTAL", ColumnKind::Float, 0, false},
        {"DESCONTO", ColumnKind::Float, 0, false},
        {"DESCONTO_TOTAL", ColumnKind::Float, 0, false},
        {"PRECO_COMPRA", ColumnKind::Float, 0, false},
        {"QUANTIDADE", ColumnKind::Float, 0, false}},
       // insert
       "INSERT INTO IT_ENTRADA\n"
       "(NUMERO, SEQ, PRODUTO, VALOR, IPI, BASE_IPI, VALOR_IPI, ICMS, BASE_ICMS, VALOR_ICMS,\n"
       "SUBSTITUICAO, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, TOTAL, DESCONTO, DESCONTO_TOTAL,\n"
       "PRECO_COMPRA, QUANTIDADE)\n"
       "VALUES\n"
       "(:NUMERO, :SEQ, :PRODUTO, :VALOR, :IPI, :BASE_IPI, :VALOR_IPI, :ICMS, :BASE_ICMS, "
       ":VALOR_ICMS,\n"
       ":SUBSTITUICAO, :BASE_SUBSTITUICAO, :VALOR_SUBSTITUICAO, :TOTAL, :DESCONTO, "
       ":DESCONTO_TOTAL,\n"
       ":PRECO_COMPRA, :QUANTIDADE)",
       // select
       "SELECT NUMERO, SEQ, PRODUTO, VALOR, IPI, BASE_IPI, VALOR_IPI, ICMS, BASE_ICMS, "
       "VALOR_ICMS,\n"
       "       SUBSTITUICAO, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, TOTAL, DESCONTO, "
       "DESCONTO_TOTAL,\n"
       "       PRECO_COMPRA, QUANTIDADE\t\t\n"
       "FROM IT_ENTRADA",
       ""},
      {"qrnota",
       "NOTA",
       {{"SERIE", ColumnKind::Integer, 0, true},
        {"NUMERO", ColumnKind::Integer, 0, true},
        {"EMISSAO", ColumnKind::DateTime, 0, false},
        {"DATA_SAIDA", ColumnKind::DateTime, 0, false},
        {"NATUREZA", ColumnKind::Text, 8, false},
        {"CLIENTE", ColumnKind::Integer, 0, false},
        {"ICMS", ColumnKind::Float, 0, false},
        {"TRANSPORTADORA", ColumnKind::Integer, 0, false},
        {"QUANTIDADE", ColumnKind::Float, 0, false},
        {"ESPECIE", ColumnKind::Text, 20, false},
        {"MARCA", ColumnKind::Text, 20, false},
        {"VOLUME", ColumnKind::Float, 0, false},
        {"OBSERVACAO_EXTRA", ColumnKind::Text, 240, false},
        {"BASE_ICMS", ColumnKind::Float, 0, false},
        {"VALOR_ICMS", ColumnKind::Float, 0, false},
        {"BASE_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"VALOR_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"STATUS", ColumnKind::Text, 9, false},
        {"NOTA_ENTRADA", ColumnKind::Text, 1, false},
        {"NOTA_DEVOLUCAO", ColumnKind::Text, 1, false},
        {"VALOR_FRETE", ColumnKind::Float, 0, false},
        {"VALOR_SEGURO", ColumnKind::Float, 0, false},
        {"VALOR_DESPESA", ColumnKind::Float, 0, false},
        {"TOTAL", ColumnKind::Float, 0, false},
        {"TOTAL_PRODUTO", ColumnKind::Float, 0, false},
        {"IDENTIFICA_FORNECEDOR", ColumnKind::Text, 1, false},
        {"NSU_NOTA_FISCAL", ColumnKind::Float, 0, false},
        {"BASE_IPI", ColumnKind::Float, 0, false},
        {"VALOR_IPI", ColumnKind::Float, 0, false},
        {"IDENTIFICACAO_XML", ColumnKind::Text, 50, false},
        {"NUMERO_LOTE_NFE", ColumnKind::Text, 1, false},
        {"PROTOCOLO_ENVIO_NFE", ColumnKind::Text, 25, false},
        {"NUMERO_RECIBO_NFE", ColumnKind::Text, 25, false}},
       // insert
       "INSERT INTO NOTA\n"
       "(SERIE, NUMERO, EMISSAO, DATA_SAIDA, NATUREZA, CLIENTE, ICMS, TRANSPORTADORA, QUANTIDADE, "
       "ESPECIE, MARCA, \n"
       "VOLUME, OBSERVACAO_EXTRA, BASE_ICMS, VALOR_ICMS, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, "
       "STATUS, NOTA_ENTRADA,\n"
       "NOTA_DEVOLUCAO, VALOR_FRETE, VALOR_SEGURO, VALOR_DESPESA, TOTAL, TOTAL_PRODUTO, "
       "IDENTIFICA_FORNECEDOR, NSU_NOTA_FISCAL,\n"
       "BASE_IPI, VALOR_IPI)\n"
       "VALUES\n"
       "(:SERIE, :NUMERO, :EMISSAO, :DATA_SAIDA, :NATUREZA, :CLIENTE, :ICMS, :TRANSPORTADORA, "
       ":QUANTIDADE, :ESPECIE, :MARCA, \n"
       ":VOLUME, :OBSERVACAO_EXTRA, :BASE_ICMS, :VALOR_ICMS, :BASE_SUBSTITUICAO, "
       ":VALOR_SUBSTITUICAO, :STATUS, :NOTA_ENTRADA,\n"
       ":NOTA_DEVOLUCAO, :VALOR_FRETE, :VALOR_SEGURO, :VALOR_DESPESA, :TOTAL, :TOTAL_PRODUTO, "
       ":IDENTIFICA_FORNECEDOR, :NSU_NOTA_FISCAL,\n"
       ":BASE_IPI, :VALOR_IPI)",
       // select
       "SELECT SERIE, NUMERO, EMISSAO, DATA_SAIDA, NATUREZA, CLIENTE, ICMS, TRANSPORTADORA, "
       "QUANTIDADE, ESPECIE, MARCA, \n"
       "       VOLUME, OBSERVACAO_EXTRA, BASE_ICMS, VALOR_ICMS, BASE_SUBSTITUICAO, "
       "VALOR_SUBSTITUICAO, STATUS, NOTA_ENTRADA,\n"
       "       NOTA_DEVOLUCAO, VALOR_FRETE, VALOR_SEGURO, VALOR_DESPESA, TOTAL, TOTAL_PRODUTO, "
       "IDENTIFICA_FORNECEDOR, NSU_NOTA_FISCAL,\n"
       "       BASE_IPI, VALOR_IPI,\n"
       "IDENTIFICACAO_XML,\n"
       "NUMERO_LOTE_NFE,\n"
       "PROTOCOLO_ENVIO_NFE,\n"
       "NUMERO_RECIBO_NFE\n"
       "FROM NOTA\n"
       "WHERE SERIE = :SERIE\n"
       "  AND NUMERO = :NUMERO",
       // modify
       "UPDATE NOTA SET\n"
       "IDENTIFICACAO_XML = :IDENTIFICACAO_XML,\n"
       "NUMERO_LOTE_NFE = :NUMERO_LOTE_NFE,\n"
       "PROTOCOLO_ENVIO_NFE = :PROTOCOLO_ENVIO_NFE,\n"
       "NUMERO_RECIBO_NFE = :NUMERO_RECIBO_NFE\n"
       "WHERE NUMERO = :NUMERO\n"
       "  AND SERIE = :SERIE"},
      {"qrit_nota",
       "IT_NOTA",
       {{"SERIE", ColumnKind::Integer, 0, true},
        {"NUMERO", ColumnKind::Integer, 0, true},
        {"SEQ", ColumnKind::Integer, 0, true},
        {"PRODUTO", ColumnKind::Integer, 0, false},
        {"DESCRICAO", ColumnKind::Text, 80, false},
        {"UNIDADE", ColumnKind::Text, 3, false},
        {"QUANTIDADE", ColumnKind::Float, 0, false},
        {"VALOR", ColumnKind::Float, 0, false},
        {"ICMS", ColumnKind::Float, 0, false},
        {"BASE_ICMS", ColumnKind::Float, 0, false},
        {"VALOR_ICMS", ColumnKind::Float, 0, false},
        {"SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"BASE_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"VALOR_SUBSTITUICAO", ColumnKind::Float, 0, false},
        {"TOTAL", ColumnKind::Float, 0, false},
        {"ULTIMO_CUSTO", ColumnKind::Float, 0, false},
        {"BASE_IPI", ColumnKind::Float, 0, false},
        {"VALOR_IPI", ColumnKind::Float, 0, false},
        {"ALIQUOTA_IPI", ColumnKind::Float, 0, false}},
       // insert
       "INSERT INTO IT_NOTA\n"
       "(SERIE, NUMERO, SEQ, PRODUTO, DESCRICAO, UNIDADE,\n"
       " QUANTIDADE, VALOR, ICMS, BASE_ICMS, VALOR_ICMS,\n"
       " SUBSTITUICAO, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO,\n"
       " TOTAL, ULTIMO_CUSTO, BASE_IPI, VALOR_IPI, ALIQUOTA_IPI)\n"
       " VALUES\n"
       "(:SERIE, :NUMERO, :SEQ, :PRODUTO, :DESCRICAO, :UNIDADE,\n"
       " :QUANTIDADE, :VALOR, :ICMS, :BASE_ICMS, :VALOR_ICMS,\n"
       " :SUBSTITUICAO, :BASE_SUBSTITUICAO, :VALOR_SUBSTITUICAO,\n"
       " :TOTAL, :ULTIMO_CUSTO, :BASE_IPI, :VALOR_IPI, :ALIQUOTA_IPI)",
       // select
       "SELECT SERIE, NUMERO, SEQ, PRODUTO, DESCRICAO, UNIDADE,\n"
       "       QUANTIDADE, VALOR, ICMS, BASE_ICMS, VALOR_ICMS, \n"
       "       SUBSTITUICAO, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO,\n"
       "       TOTAL, ULTIMO_CUSTO, BASE_IPI, VALOR_IPI, ALIQUOTA_IPI\n"
       " FROM IT_NOTA",
       ""},
      {"qrpagar",
       "PAGAR",
       {{"DOCUMENTO", ColumnKind::Text, 2, true},
        {"FORNECEDOR", ColumnKind::Integer, 0, true},
        {"NUMERO", ColumnKind::Integer, 0, true},
        {"SERIE", ColumnKind::Integer, 0, true},
        {"SEQ", ColumnKind::Integer, 0, true},
        {"EMISSAO", ColumnKind::DateTime, 0, false},
        {"VENCIMENTO", ColumnKind::DateTime, 0, false},
        {"VALOR", ColumnKind::Float, 0, false},
        {"DATA_PAGAMENTO", ColumnKind::DateTime, 0, false},
        {"VALOR_PAGO", ColumnKind::Float, 0, false},
        {"SALDO", ColumnKind::Float, 0, false},
        {"REFERENCIA", ColumnKind::Text, 50, false},
        {"SELECIONA_REGISTRO", ColumnKind::Text, 1, false}},
       // insert
       "INSERT INTO PAGAR\n"
       "(DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ, EMISSAO, VENCIMENTO, VALOR,\n"
       " DATA_PAGAMENTO, VALOR_PAGO, SALDO, REFERENCIA, SELECIONA_REGISTRO)\n"
       "VALUES\n"
       "(:DOCUMENTO, :FORNECEDOR, :NUMERO, :SERIE, :SEQ, :EMISSAO, :VENCIMENTO, :VALOR,\n"
       " :DATA_PAGAMENTO, :VALOR_PAGO, :SALDO, :REFERENCIA, :SELECIONA_REGISTRO)\n"
       "\n"
       "",
       // select
       "SELECT DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ, EMISSAO, VENCIMENTO, VALOR, \n"
       "       DATA_PAGAMENTO, VALOR_PAGO, SALDO, REFERENCIA, SELECIONA_REGISTRO\n"
       "  FROM PAGAR",
       ""},
  };
}

}  // namespace

// Hands out the whole catalogue in the order build() writes it, qrproduto first and qrpagar last,
// 13 entries under 13 different dataset names. Dataset keeps its TableDef by reference, so an
// entry must neither move nor die while a dataset is bound to it; one shared list gives that,
// where a list returned by value would leave such references dangling. A Field copies its
// ColumnDef, so a width changed with setWidth() stays in that field and never reaches this list.
const std::vector<TableDef>& tableDefinitions() {
  // A static inside a function is initialised when control first reaches it, and other threads
  // wait until that is done, so the list is built once. It also lets the initialiser of a static
  // in another source file call this function, whatever order those files are initialised in. If
  // build() throws, for example when memory runs out, the static still counts as uninitialised and
  // the next call tries again. The const keeps callers from adding an entry, which could
  // reallocate the vector and move the definitions that datasets refer to.
  static const std::vector<TableDef> definitions = build();
  // The reference holds until static objects are destroyed at program exit. They go in reverse
  // order of construction, so the destructor of a static that was complete before the first call
  // here must not use the list or a definition taken from it.
  return definitions;
}

// Looks up one definition by dataset name, such as qrnota, not by table name: NOTA finds nothing.
// The comparison is exact, so QRNOTA does not match either, unlike the column names given to
// Dataset::field(), where case is ignored. The result refers into the shared list, so a Dataset
// can be bound to it without a copy, and two calls with the same name give the same object.
const TableDef& tableDefinition(std::string_view dataset) {
  // The search runs from the front and stops at the first match; for qrnota that is the eleventh
  // entry. An entry added under a dataset name already taken would never be found, because the
  // earlier one wins. The loop variable must stay a reference: with a copy, the function would
  // return a reference to a local that is gone by the time the caller reads it.
  for (const TableDef& def : tableDefinitions())
    if (def.dataset == dataset) return def;
  // A returned reference cannot stand for "no such dataset", so an unknown name, the empty one
  // included, ends in an exception. std::out_of_range is a std::logic_error, so a handler for
  // DatasetError or std::runtime_error does not catch it. The name is copied into a std::string to
  // be joined to the literal, and the exception then owns its message, which stays readable after
  // the caller's text is gone.
  throw std::out_of_range("unknown dataset: " + std::string(dataset));
}

// Tells whether a name consists of ASCII letters, digits and underscores alone, and so holds no
// blank, quote, semicolon or other punctuation. IT_NOTA passes; "IT NOTA", "NOTA;" and the empty
// name do not. Only the characters are judged: a leading digit is accepted, as in 2NOTA, and
// neither the length nor the existence of such a table plays a part. The table names in the
// definitions all pass, so a new one with a blank or an accent in it would be the first that does
// not.
bool isPlainName(std::string_view name) {
  // The test for an empty name is needed on its own, because std::all_of gives true for an empty
  // range and would let such a name through. The scan ends at the first character that fails: in
  // "IT NOTA" the blank in third place decides and the rest is not read.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    // Plain range tests keep the answer the same under every locale, which std::isalnum does not,
    // and they are defined for a negative char, which that function is not. An accented letter
    // fails: its bytes in UTF-8 are all 0x80 or above, and such a byte lies outside the three
    // ranges whether char is signed (below '0') or unsigned (above 'z').
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Gives 14 table names, each once: the 13 of the definitions and IT_PAGAR. They are names of
// tables, such as NOTA, not of datasets, such as qrnota, so they cannot be handed to
// tableDefinition(). The order is that of the characters and says nothing of which table depends
// on which: IT_PAGAR comes before PAGAR, and ENTRADA before FORNECEDOR. A caller that needs one
// table handled before another must see to that itself.
const std::vector<std::string>& tablesOfEveryRun() {
  // The lambda is called on the spot, so the list can be const although filling it takes several
  // steps, and those steps run only when the static is first initialised. It calls
  // tableDefinitions(), which builds its own list if nobody has asked for it yet. That dependency
  // must stay one way: if build() came to call this function, the two statics would re-enter each
  // other's unfinished initialisation, which is undefined behaviour.
  static const std::vector<std::string> tables = [] {
    // IT_PAGAR is named by hand because no definition has it as its table: qrpagar covers PAGAR
    // alone, so the loop below could not supply it. If a definition for it is added one day, this
    // entry does no harm, since the set keeps a single copy of a name.
    std::set<std::string> names{"IT_PAGAR"};
    // Taking the names from the definitions means that a table added to build() turns up here
    // without a second edit. Two datasets over one table would still give its name once. The set
    // stores copies of the strings, so the finished list does not refer back into the definitions.
    for (const TableDef& def : tableDefinitions()) names.insert(def.table);
    // A set is walked in ascending order, so the vector comes out sorted, CLIENTE first and
    // TRANSPORTADORA last, although build() starts with PRODUTO. The set is only a helper for
    // sorting and dropping repeats, and it is gone once the lambda returns.
    return std::vector<std::string>(names.begin(), names.end());
  }();
  // Each call gives the same list, which stays owned here. A caller that wants to reorder it or
  // leave tables out has to work on a copy.
  return tables;
}

}  // namespace exporta
