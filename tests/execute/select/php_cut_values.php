<?php
// PHP reads fields whose values are longer than their declared lengths
// (Cut__c: Short__c declared 3 characters long holding 'abcdefghijkl',
// Zero__c declared 0 long holding 'xyz') through PDO_ODBC and through the
// odbc functions (an ODBC 2 application), and every read ends with each
// value as its column is described. Argument: the connection string.
$text = $argv[1];
$wrong = [];
function check($what, $got, $expected) {
    global $wrong;
    if ($got !== $expected) $wrong[] = "$what: " . var_export($got, true) . ", expected " . var_export($expected, true);
}

$cases = [
    ["SELECT Short__c, Zero__c FROM Cut__c WHERE Name = 'C1'", ["abc", "xyz"]],
    ["SELECT Short__c, Zero__c FROM Cut__c WHERE Name = 'C1' ORDER BY Name", ["abc", "xyz"]],
    ["SELECT UPPER(Short__c), UPPER(Zero__c) FROM Cut__c WHERE Name = 'C1'", ["ABC", "XYZ"]],
];

$pdo = new PDO("odbc:" . $text);
$pdo->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
foreach ($cases as [$sql, $row]) {
    $statement = $pdo->query($sql);
    check("PDO $sql", $statement->fetch(PDO::FETCH_NUM), $row);
    check("PDO $sql after its row", $statement->fetch(PDO::FETCH_NUM), false);
}
check("PDO every row", $pdo->query("SELECT Name, Short__c, Zero__c FROM Cut__c ORDER BY Name DESC")->fetchAll(PDO::FETCH_NUM),
      [["C2", "abc", "xyz"], ["C1", "abc", "xyz"]]);
$pdo = null;

$connection = odbc_connect($text, "", "");
if (!$connection) {
    $wrong[] = "odbc_connect: " . odbc_errormsg();
} else {
    foreach ($cases as [$sql, $row]) {
        $result = odbc_exec($connection, $sql);
        check("odbc $sql fetched", odbc_fetch_row($result), true);
        check("odbc $sql", [odbc_result($result, 1), odbc_result($result, 2)], $row);
        check("odbc $sql after its row", odbc_fetch_row($result), false);
        odbc_free_result($result);
    }
    // An ODBC 2 application subtracts an interval from a date.
    $result = odbc_exec($connection, "SELECT {d '2001-01-01'} - INTERVAL '1' DAY FROM Cut__c WHERE Name = 'C1'");
    check("odbc date less a day fetched", $result ? odbc_fetch_row($result) : odbc_errormsg($connection), true);
    check("odbc date less a day", $result ? odbc_result($result, 1) : null, "2000-12-31");
    odbc_close($connection);
}

if ($wrong) {
    echo implode("\n", $wrong), "\n";
    exit(1);
}
echo "PHP read each cut value as its column is described, and every read ended\n";
