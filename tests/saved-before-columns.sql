-- A SQLite database as quz::util 0.8.5 saved it before tables and columns
-- got SQL names and quz_columns kept them: tables named like their relvars
-- without the leading "::", columns like their attributes. The tests load it.
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE quz_relvars (name TEXT, tablename TEXT, heading TEXT, cardinality INTEGER, position INTEGER);
INSERT INTO quz_relvars VALUES('::Open','Open','Relation {} {{}}',1,1);
INSERT INTO quz_relvars VALUES('::Product','Product','Relation {Sku string Name string Price double Stock int Parts {Relation {Part string Qty int} Part}} Sku',2,2);
INSERT INTO quz_relvars VALUES('::shop::Order "Line"','shop::Order "Line"','Relation {{Line No} int Sku string Ship {Tuple {Town string Zip int}}} {{{Line No}}}',2,3);
CREATE TABLE quz_constraints (definition TEXT, position INTEGER);
INSERT INTO quz_constraints VALUES('association ::shop::Ordered {::shop::Order "Line"} Sku * ::Product Sku 1',1);
CREATE TABLE IF NOT EXISTS "Product" ("Sku" TEXT, "Name" TEXT, "Price" REAL, "Stock" INTEGER, "Parts" TEXT, UNIQUE ("Sku"));
INSERT INTO Product VALUES('A-1','Bolt, "M6"',0.25,120,'');
INSERT INTO Product VALUES('B-2',replace('Bracket\nleft','\n',char(10)),NULL,NULL,'{Part A-1 Qty 4}');
CREATE TABLE IF NOT EXISTS "shop::Order ""Line""" ("Line No" INTEGER, "Sku" TEXT, "Ship" TEXT, UNIQUE ("Line No"), CONSTRAINT "shop::Ordered" FOREIGN KEY ("Sku") REFERENCES "Product" ("Sku") DEFERRABLE INITIALLY DEFERRED);
INSERT INTO "shop::Order ""Line""" VALUES(1,'A-1','Town Leeds Zip 7');
INSERT INTO "shop::Order ""Line""" VALUES(2,'B-2','Town York Zip 9');
COMMIT;
