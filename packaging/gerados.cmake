# Run by `cmake --install --component pacote` (CPack) once the programs are in place: makes the
# manual pages from their help and compresses what Debian keeps compressed.
set(raiz "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man não encontrado: instale-o com scripts/install-deps.sh pacote")
endif()

set(descricao_exporta
  "janela que converte as tabelas dBase de uma loja para o banco Firebird do sistema novo")
set(descricao_exporta-cli
  "converte as tabelas dBase de uma loja para o banco Firebird do sistema novo, sem janela")
set(descricao_exporta-sample-data "gera as tabelas dBase de uma loja de exemplo")

function(compactar origem destino)
  execute_process(COMMAND gzip -9 -n -c "${origem}" OUTPUT_FILE "${destino}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${origem}: ${status}")
  endif()
  file(REMOVE "${origem}")
endfunction()

file(MAKE_DIRECTORY "${raiz}/${EXPORTA_MANDIR}/man1")
foreach(programa IN LISTS EXPORTA_PROGRAMAS)
  set(pagina "${raiz}/${EXPORTA_MANDIR}/man1/${programa}.1")
  # The help as a user of the installed program reads it: the work folder "~/exporta", not the
  # home of whoever builds the package; no EXPORTA_PASTA of the build's environment.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=EXPORTA_PASTA HOME=~ LC_ALL=pt_BR.UTF-8
      "${HELP2MAN}" --locale=pt_BR.UTF-8 --no-info --section=1
      "--name=${descricao_${programa}}"
      "--include=${EXPORTA_MANUAIS_FONTE}/${programa}.h2m"
      "--output=${pagina}" "${raiz}/${EXPORTA_BINDIR}/${programa}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT EXISTS "${pagina}")
    message(FATAL_ERROR "help2man ${programa}: ${status}")
  endif()
  compactar("${pagina}" "${pagina}.gz")
endforeach()

file(COPY_FILE "${EXPORTA_CHANGELOG}" "${raiz}/${EXPORTA_DOCDIR}/changelog")
compactar("${raiz}/${EXPORTA_DOCDIR}/changelog" "${raiz}/${EXPORTA_DOCDIR}/changelog.gz")
