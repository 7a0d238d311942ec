// Writes the test documents of tests/data/docs/ that the npm packages make:
// OOXML encrypted by officecrypto-tool (agile, and standard for one
// workbook), a .xls and a .doc that it wraps whole in an agile container, and
// an agile workbook by xlsx-populate.
//
// Needs Node.js and, in a folder of your own named by NODE_PATH,
// `npm install officecrypto-tool xlsx-populate`. Reads plain.xlsx,
// plain.docx, plain.pptx, plain.xls and plain.doc, which make_docs.py writes,
// from OUTDIR; run: node make_docs.js OUTDIR [PASSWORD]
// (make_docs.sh runs it, with the password "enccheck").
const fs = require("fs");
const path = require("path");
const officeCrypto = require("officecrypto-tool");
const XlsxPopulate = require("xlsx-populate");

// [output, input, options beyond the password]
const WRAPPED = [
  ["agile-oct.xlsx", "plain.xlsx", {}],
  ["agile-oct.docx", "plain.docx", {}],
  ["agile-oct.pptx", "plain.pptx", {}],
  ["standard-oct.xlsx", "plain.xlsx", { type: "standard" }],
  // Given a binary document, the package encrypts its bytes as if they were
  // an OOXML package: the result is an agile container around the .xls.
  ["wrapped-oct.xls", "plain.xls", {}],
  ["wrapped-oct.doc", "plain.doc", {}],
];

async function main() {
  const out = process.argv[2] || ".";
  const password = process.argv[3] || "enccheck";
  for (const [name, input, options] of WRAPPED) {
    const plain = fs.readFileSync(path.join(out, input));
    const sealed = officeCrypto.encrypt(plain, { ...options, password });
    fs.writeFileSync(path.join(out, name), sealed);
    console.log("made", name);
  }
  const book = await XlsxPopulate.fromBlankAsync();
  const sheet = book.sheet(0);
  const rows = [["Item", "Q1", "Q2"], ["Paper", 120, 135], ["Toner", 80, 64]];
  rows.forEach((row, r) => row.forEach((value, c) => sheet.row(r + 1).cell(c + 1).value(value)));
  await book.toFileAsync(path.join(out, "agile-xp.xlsx"), { password });
  console.log("made", "agile-xp.xlsx");
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
