// Writes an example workbook encrypted with a password by the npm package
// xlsx-populate, which puts the compound-file directory, and so the marker,
// near the start of the file.
//
// Needs Node.js and `npm install xlsx-populate`; run: node make_xlsx_populate.js OUTDIR
const path = require("path");
const XlsxPopulate = require("xlsx-populate");

async function main() {
  const out = process.argv[2] || ".";
  const book = await XlsxPopulate.fromBlankAsync();
  const sheet = book.sheet(0);
  sheet.cell("A1").value("Account");
  sheet.cell("B1").value("PIN");
  sheet.cell("A2").value("Petty cash");
  sheet.cell("B2").value(4711);
  await book.toFileAsync(path.join(out, "pins.xlsx"), { password: "secret" });
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
